#pragma once

#include <QFile>
#include <QString>

namespace zarvel {

// The whole protocol in a file, when the settings ask for one (`[protocol] file=`): each line is
// appended (UTF-8, CR LF) and written out at once, so a stop loses none. When the file reaches its
// size the older files move up ("<file>.1" ... "<file>.<keep>", the oldest dropped) and a new one
// begins: the files never hold more than (keep + 1) × maxBytes.
class ProtocolFile {
public:
    // False and why when the file cannot be opened for appending.
    bool open(const QString &path, qint64 maxBytes, int keep, QString *why);
    bool isOpen() const { return m_file.isOpen(); }
    void write(const QString &line);

private:
    void rotate();

    QFile m_file;
    qint64 m_maxBytes = 0;
    int m_keep = 0;
};

} // namespace zarvel
