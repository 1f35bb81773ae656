/*
 * Turns the settings file into a Settings value, and writes the window's values back into it. read
 * loads the file once through readForLoad; readControls then applies the load rules for [system]
 * and [session_default] through a Reader, and readProgram reads the hand-edited sections. Every
 * part appends its complaints to the same message list, so they come in the order of the reads.
 * The two save functions check that no text holds a line break, read the file, change only their
 * own keys with IniFile::setValue and write it atomically. Unlike a load, a save lets a read error
 * propagate, so a file whose keys were never seen is not overwritten.
 */
#include "app/settingsstore.h"

#include "app/inifile.h"
#include "core/error.h"

#include <QDir>

#include <algorithm>

namespace zarvel::app::settings {

namespace {

// The value is quoted as given; its caller cuts it to 100 characters first.
QString badNumberText(const QString &key, const QString &value)
{
    return QStringLiteral(
               "В файле настроек значение %1=%2 не является целым числом. Оставлено значение по умолчанию.")
        .arg(key, value);
}

// Reads values by the load rules, reporting the values that are not whole numbers.
class Reader {
public:
    // Holds only references: the IniFile and the message list must outlive the Reader. The const
    // methods still append to the list through the reference.
    Reader(const IniFile &ini, QStringList &messages) : m_ini(ini), m_messages(messages) {}

    std::optional<QString> raw(const QString &section, const QString &key) const
    {
        return m_ini.value(section, key);
    }

    // L-check: ticked only by "1" after trimming.
    bool check(const QString &key) const
    {
        // " 1 " ticks the box; "2", "yes", blank or a missing key leave it clear, with no message.
        return raw(kSession, key).value_or(QString()).trimmed() == QLatin1String("1");
    }

    // L-text: the trimmed value, nothing when blank or missing (the control stays unchanged).
    std::optional<QString> text(const QString &section, const QString &key) const
    {
        // Here missing and blank read the same, unlike number below.
        const QString v = raw(section, key).value_or(QString()).trimmed();
        return v.isEmpty() ? std::nullopt : std::optional<QString>(v);
    }

    // L-index and L-number: "0" for a missing key; nothing for a blank value or a value that is
    // not a whole number (reported).
    std::optional<int> number(const QString &section, const QString &key) const
    {
        // Missing and blank differ: a missing key stands for "0" and gives 0, while "cb_nds="
        // gives nothing and the control keeps its value.
        const QString v = raw(section, key).value_or(QStringLiteral("0")).trimmed();
        if (v.isEmpty())
            return std::nullopt;
        return toInt(key, v);
    }

    // L-timer: 3000 for a missing or blank value; nothing (the design value stays) for a value
    // that is not a whole number of milliseconds above zero (reported); a value outside the spin
    // edit's limits is brought inside them (reported).
    std::optional<int> timer(const QString &key, SpinLimits limits) const
    {
        const QString v = raw(kSystem, key).value_or(QString()).trimmed();
        // The 3000 for a missing or blank key is returned as it is, without passing through
        // clamped.
        if (v.isEmpty())
            return 3000;
        // A minimum of 1 makes "0" and "-5" fail like "abc": each is reported as not a whole
        // number and nothing is returned.
        const std::optional<int> n = toInt(key, v, 1);
        return n ? std::optional<int>(clamped(key, *n, limits)) : std::nullopt;
    }

    // A spin edit's number brought inside its limits; a value outside them is reported.
    int clamped(const QString &key, int n, SpinLimits limits) const
    {
        // With limits 1 to 100, 250 becomes 100 and one message names 250, the limits and 100; a
        // value inside the limits adds nothing.
        const int inside = std::clamp(n, limits.min, limits.max);
        if (inside != n)
            m_messages.append(QStringLiteral("В файле настроек значение %1=%2 вне пределов от %3 до %4. "
                                                 "Использовано значение %5.")
                                      .arg(key)
                                      .arg(n)
                                      .arg(limits.min)
                                      .arg(limits.max)
                                      .arg(inside));
        return inside;
    }

private:
    std::optional<int> toInt(const QString &key, const QString &v,
                             int minimum = std::numeric_limits<int>::min()) const
    {
        bool ok = false;
        // Base 10 only, so "0x10" and "1e3" fail, and so does a number beyond int, which toInt
        // reports as a failure.
        const int n = v.toInt(&ok, 10);
        if (ok && n >= minimum)
            return n;
        // Only the first 100 characters of the value go into the message.
        m_messages.append(badNumberText(key, v.left(100)));
        return std::nullopt;
    }

    const IniFile &m_ini;
    QStringList &m_messages;
};

// Reads the file for a load; an unreadable file is reported and read as empty.
IniFile readForLoad(const QString &path, QStringList &messages)
{
    IniFile ini;
    try {
        // existed is not used: a missing file simply reads as empty with no message.
        const IniFile::ReadResult r = ini.read(path);
        if (r.decodedAsLegacy) {
            QStringList lines;
            // All guessed line numbers go into one message, joined as "3, 7".
            for (int n : r.legacyLines)
                lines.append(QString::number(n));
            messages.append(
                QStringLiteral(
                    "В файле настроек %1 строки %2 записаны не в UTF-8 и прочитаны как Windows-1251. "
                    "Проверьте эти значения: при записи настроек значения полей будут сохранены "
                    "в UTF-8 так, как они показаны; остальные строки останутся как были.")
                    .arg(QDir::toNativeSeparators(path), lines.join(QStringLiteral(", "))));
        }
    } catch (const Error &e) {
        messages.append(e.message());
        // After a failed read the object is emptied again, so every value falls back to its
        // missing-key rule.
        ini.setText(QString());
    }
    return ini;
}

// The texts a command writes must not be able to add lines to the file.
void requireStorable(const QList<std::pair<QString, QString>> &texts)
{
    // The first text with a line break throws, naming its field. Both callers run this before
    // reading or changing the file, so nothing is written.
    for (const auto &[key, value] : texts) {
        if (!IniFile::isStorable(value))
            throw Error(QStringLiteral("Настройки не записаны: в поле %1 есть перевод строки. "
                                       "Уберите его и запишите снова.")
                            .arg(key));
    }
}

QString flag(bool on)
{
    // The form in which a check box is stored, and the only form check() reads as ticked.
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// [marking]: how long the check of one marking code may take under FFD 1.2 (seconds, 1 to 3600)
// and whether a code that could not be checked may be sold (0 or 1).
void readMarking(const IniFile &ini, ProgramSettings &program, QStringList *problems)
{
    const QString section = QStringLiteral("marking");
    const QString timeout = ini.value(section, QStringLiteral("check_timeout_s")).value_or(QString()).trimmed();
    // Defaults are set first, so a bad value below leaves 60 and false.
    program.markingCheckTimeoutS = 60;
    if (!timeout.isEmpty()) {
        bool ok = false;
        const int n = timeout.toInt(&ok, 10);
        // "0", "3601" and "abc" are each reported and give 60.
        if (ok && n >= 1 && n <= 3600)
            program.markingCheckTimeoutS = n;
        else
            problems->append(
                QStringLiteral("Настройка [marking] check_timeout_s=%1 не число секунд от 1 до 3600: берем 60").arg(timeout));
    }
    const QString offline = ini.value(section, QStringLiteral("allow_offline")).value_or(QString()).trimmed();
    program.markingAllowOffline = false;
    // "0" and a missing or blank value give false silently; any other text gives false with a
    // message.
    if (offline == QLatin1String("1"))
        program.markingAllowOffline = true;
    else if (!offline.isEmpty() && offline != QLatin1String("0"))
        problems->append(QStringLiteral("Настройка [marking] allow_offline=%1 не 0 и не 1: берем 0").arg(offline));
}

// [api]: the local HTTP API (enabled 0 or 1, port, bind address, token, the Host names it answers
// besides its address and "localhost", the caps on connections) and [shift] auto_z (0 or 1). The token is read as it stands and never written back or shown.
void readApi(const IniFile &ini, ProgramSettings &program, QStringList *problems)
{
    // Shadows the file's flag(): this one reads a 0-or-1 setting, takes only "1" as on, and
    // reports any other non-blank text.
    const auto flag = [&](const QString &section, const QString &key) {
        const QString text = ini.value(section, key).value_or(QString()).trimmed();
        if (!text.isEmpty() && text != QLatin1String("0") && text != QLatin1String("1"))
            problems->append(QStringLiteral("Настройка [%1] %2=%3 не 0 и не 1: берем 0").arg(section, key, text));
        return text == QLatin1String("1");
    };
    const QString section = QStringLiteral("api");
    // Reset to the type's defaults first, so the port and connection caps keep those defaults when
    // their keys are missing, blank or bad.
    program.api = api::ApiSettings();
    program.api.enabled = flag(section, QStringLiteral("enabled"));
    const QString port = ini.value(section, QStringLiteral("port")).value_or(QString()).trimmed();
    if (!port.isEmpty()) {
        bool ok = false;
        const int n = port.toInt(&ok, 10);
        if (ok && n >= 1 && n <= 65535)
            program.api.port = n;
        else
            problems->append(QStringLiteral("Настройка [api] port=%1 не номер порта от 1 до 65535: берем 8733").arg(port));
    }
    const QString bind = ini.value(section, QStringLiteral("bind")).value_or(QString()).trimmed();
    if (!bind.isEmpty())
        program.api.bind = bind;
    // The token is trimmed but not otherwise checked; a blank one is stored as empty.
    program.api.token = ini.value(section, QStringLiteral("token")).value_or(QString()).trimmed();
    program.api.tokenSha256 = ini.value(section, QStringLiteral("token_sha256")).value_or(QString()).trimmed();
    // " a, ,b " gives "a" and "b": pieces are trimmed and empty ones dropped.
    for (const QString &host : ini.value(section, QStringLiteral("hosts")).value_or(QString()).split(QLatin1Char(',')))
        if (!host.trimmed().isEmpty())
            program.api.hosts.append(host.trimmed());
    // The message quotes the value *into holds, which at that point is still the default.
    const auto count = [&](const QString &key, int *into) {
        const QString text = ini.value(section, key).value_or(QString()).trimmed();
        if (text.isEmpty())
            return;
        bool ok = false;
        const int n = text.toInt(&ok, 10);
        if (ok && n >= 1 && n <= 10000)
            *into = n;
        else
            problems->append(QStringLiteral("Настройка [api] %1=%2 не число от 1 до 10000: берем %3").arg(key, text).arg(*into));
    };
    count(QStringLiteral("max_connections"), &program.api.maxConnections);
    count(QStringLiteral("max_connections_per_client"), &program.api.maxPerClient);
    // [shift] auto_z is read here with the same 0-or-1 rule, though it lies outside [api].
    program.shiftAutoZ = flag(QStringLiteral("shift"), QStringLiteral("auto_z"));
}

// [webrequests]: the Web Requests listener. The password is read as it stands and never written
// back or shown.
void readWebRequests(const IniFile &ini, ProgramSettings &program, QStringList *problems)
{
    const QString section = QStringLiteral("webrequests");
    webrequests::WebRequestsSettings &w = program.webrequests;
    // Reset first, so each fallback below is the type's default.
    w = webrequests::WebRequestsSettings();
    const QString enabled = ini.value(section, QStringLiteral("enabled")).value_or(QString()).trimmed();
    if (!enabled.isEmpty() && enabled != QLatin1String("0") && enabled != QLatin1String("1"))
        problems->append(QStringLiteral("Настройка [webrequests] enabled=%1 не 0 и не 1: берем 0").arg(enabled));
    w.enabled = enabled == QLatin1String("1");
    // A missing or blank key leaves *into unchanged with no message; a bad value quotes *into as
    // the value kept.
    const auto number = [&](const QString &key, int low, int high, int *into) {
        const QString text = ini.value(section, key).value_or(QString()).trimmed();
        if (text.isEmpty())
            return;
        bool ok = false;
        const int n = text.toInt(&ok, 10);
        if (ok && n >= low && n <= high)
            *into = n;
        else
            problems->append(QStringLiteral("Настройка [webrequests] %1=%2 не число от %3 до %4: берем %5")
                                 .arg(key, text)
                                 .arg(low)
                                 .arg(high)
                                 .arg(*into));
    };
    number(QStringLiteral("port"), 1, 65535, &w.port);
    number(QStringLiteral("max_connections"), 1, 10000, &w.maxConnections);
    number(QStringLiteral("max_connections_per_client"), 1, 10000, &w.maxPerClient);
    if (const QString bind = ini.value(section, QStringLiteral("bind")).value_or(QString()).trimmed(); !bind.isEmpty())
        w.bind = bind;
    w.user = ini.value(section, QStringLiteral("user")).value_or(QString()).trimmed();
    // Only the password is left untrimmed: spaces around it stay part of it.
    w.password = ini.value(section, QStringLiteral("password")).value_or(QString());
    w.passwordSha256 = ini.value(section, QStringLiteral("password_sha256")).value_or(QString()).trimmed();
    for (const QString &host : ini.value(section, QStringLiteral("callback_hosts")).value_or(QString()).split(QLatin1Char(',')))
        if (!host.trimmed().isEmpty())
            w.callbackHosts.append(host.trimmed());
}

} // namespace

// Starts from the DriverSettings defaults. A key that is missing or blank keeps its default, and a
// bad value adds one message and keeps the default too.
fiscal::DriverSettings readDriver(const IniFile &ini, const QString &defaultEmulatorDir,
                                  QStringList *problems)
{
    fiscal::DriverSettings d;
    const auto text = [&](const QString &key) {
        return ini.value(kDriver, key).value_or(QString()).trimmed();
    };

    const QString backend = text(QStringLiteral("backend"));
    // The backend is compared with letter case, unlike port below: "Atol" is reported and ignored,
    // while "emulator" and blank change nothing and add no message.
    if (backend == QLatin1String("atol"))
        d.backend = backend;
    else if (!backend.isEmpty() && backend != QLatin1String("emulator"))
        problems->append(
            QStringLiteral("В файле настроек [driver] backend=%1: такой ККМ нет, используется emulator.")
                .arg(backend.left(100)));

    const QString dir = text(QStringLiteral("emulator_dir"));
    // A blank or missing folder falls back to the folder the caller passes.
    d.emulatorDir = dir.isEmpty() ? defaultEmulatorDir : dir;

    // The passwords themselves are never quoted in a message.
    const auto password = [&](const QString &key, int fallback) {
        const QString v = text(key);
        if (v.isEmpty())
            return fallback;
        bool ok = false;
        // Any whole number from 0 up is taken; "-1" or "abc" is reported by the key's name only,
        // never by its value.
        const int n = v.toInt(&ok, 10);
        if (ok && n >= 0)
            return n;
        problems->append(QStringLiteral("В файле настроек [driver] значение %1 не является целым числом. "
                                        "Оставлено значение по умолчанию.")
                             .arg(key));
        return fallback;
    };
    d.accessPassword = password(QStringLiteral("access_password"), d.accessPassword);
    d.userPassword = password(QStringLiteral("user_password"), d.userPassword);

    // How the vendor's library reaches a real register.
    d.library = text(QStringLiteral("library"));
    const auto number = [&](const QString &key, int fallback, int min, int max) {
        const QString v = text(key);
        if (v.isEmpty())
            return fallback;
        bool ok = false;
        const int n = v.toInt(&ok, 10);
        // baud_rate=300 is below 1200, so the fallback is kept and reported; the message quotes at
        // most 40 characters of the value.
        if (ok && n >= min && n <= max)
            return n;
        problems->append(QStringLiteral("В файле настроек [driver] значение %1=%2 не подходит. "
                                        "Оставлено значение по умолчанию %3.")
                             .arg(key, v.left(40), QString::number(fallback)));
        return fallback;
    };
    d.model = number(QStringLiteral("model"), d.model, 0, 65535);
    // Lowered first, so "USB" and "TcpIp" are accepted; any other non-blank text is reported and
    // d.port is left as it was.
    const QString port = text(QStringLiteral("port")).toLower();
    if (port == QLatin1String("usb") || port == QLatin1String("com") || port == QLatin1String("tcpip"))
        d.port = port;
    else if (!port.isEmpty())
        problems->append(QStringLiteral("В файле настроек [driver] port=%1: нужен usb, com или tcpip. "
                                        "Используется usb.")
                             .arg(port.left(40)));
    d.comFile = text(QStringLiteral("com_file"));
    d.baudRate = number(QStringLiteral("baud_rate"), d.baudRate, 1200, 921600);
    d.ipAddress = text(QStringLiteral("ip_address"));
    d.ipPort = number(QStringLiteral("ip_port"), d.ipPort, 1, 65535);
    return d;
}


namespace {

// A whole number of [section] key= from low to high; `fallback` for a missing or blank value, and
// for any other (reported: "Настройка [section] key=value <what>: берем <fallback>").
int wholeSetting(const IniFile &ini, const QString &section, const QString &key, int fallback, int low, int high,
                 const QString &what, QStringList *problems)
{
    // [queue] retry_max_s=0 passes toInt but is below 1, so it adds "Настройка [queue]
    // retry_max_s=0 не число секунд от 1 до 3600: берем 60" and returns 60.
    const QString text = ini.value(section, key).value_or(QString()).trimmed();
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    if (ok && n >= low && n <= high)
        return n;
    problems->append(QStringLiteral("Настройка [%1] %2=%3 %4: берем %5").arg(section, key, text, what).arg(fallback));
    return fallback;
}

ControlSettings readControls(const Reader &r)
{
    ControlSettings c;
    // [system]
    const std::optional<QString> delimitter = r.raw(kSystem, QStringLiteral("delimitter"));
    // A missing key gives ","; a blank or all-space value gives an empty separator; any other
    // value is kept untrimmed, spaces included.
    c.delimitter = !delimitter ? QStringLiteral(",") : delimitter->trimmed().isEmpty() ? QString() : *delimitter;
    // The three timers share Reader::timer; their messages come in this order.
    c.se_timer = r.timer(QStringLiteral("se_timer"), kSeTimerLimits);
    c.se_timer_delay = r.timer(QStringLiteral("se_timer_delay"), kSeTimerDelayLimits);
    c.se_timer_delay1 = r.timer(QStringLiteral("se_timer_delay1"), kSeTimerDelayLimits);
    c.e_dir_in = r.text(kSystem, QStringLiteral("e_dir_in"));
    c.e_dir_archive = r.text(kSystem, QStringLiteral("e_dir_archive"));
    // [session_default], in the order of loading
    c.chbx_mark = r.check(QStringLiteral("chbx_mark"));
    c.chbx_test = r.check(QStringLiteral("chbx_test"));
    c.chbx_rmk_atol = r.check(QStringLiteral("chbx_rmk_atol"));
    c.chbx_nds = r.check(QStringLiteral("chbx_nds"));
    c.chbx_auto = r.check(QStringLiteral("chbx_auto"));
    c.chbx_protokol = r.check(QStringLiteral("chbx_protokol"));
    c.chbx_otladka = r.check(QStringLiteral("chbx_otladka"));
    c.chbx_show_opt = r.check(QStringLiteral("chbx_show_opt"));
    c.chbx_pauto = r.check(QStringLiteral("chbx_pauto"));
    c.chbx_movefile = r.check(QStringLiteral("chbx_movefile"));
    c.chbx_email = r.check(QStringLiteral("chbx_email"));
    // Plain trimmed text, not optional: an empty string is a value here and does not mean "leave
    // unchanged".
    c.e_mail_text = r.raw(kSession, QStringLiteral("e_mail_text")).value_or(QString()).trimmed();
    c.chbx_sno = r.check(QStringLiteral("chbx_sno"));
    c.cb_predmet = r.number(kSession, QStringLiteral("cb_predmet"));
    c.e_fio_cash = r.text(kSession, QStringLiteral("e_fio_cash"));
    c.e_inn_cash = r.text(kSession, QStringLiteral("e_inn_cash"));
    c.e_cash_report_title = r.text(kSession, QStringLiteral("e_cash_report_title"));
    c.e_cash_report_file = r.text(kSession, QStringLiteral("e_cash_report_file"));
    c.rg1 = r.number(kSession, QStringLiteral("rg1"));
    // clamped runs whenever number gives a value, including the 0 for a missing key; a blank or
    // bad value leaves se_otdel empty.
    if (const std::optional<int> v = r.number(kSession, QStringLiteral("se_otdel")))
        c.se_otdel = r.clamped(QStringLiteral("se_otdel"), *v, kSeOtdelLimits);
    c.cb_nds = r.number(kSession, QStringLiteral("cb_nds"));
    c.cb_sno = r.number(kSession, QStringLiteral("cb_sno"));
    c.cb_type_raschet = r.number(kSession, QStringLiteral("cb_type_raschet"));
    c.cb_type_check = r.number(kSession, QStringLiteral("cb_type_check"));
    return c;
}

// [health]: when the health checks, the tray and the line under the protocol warn, and how often
// the register's state is read between the queue's passes.
void readHealth(const IniFile &ini, health::HealthSettings &h, QStringList *problems)
{
    const QString section = QStringLiteral("health");
    // Reset first, so each fallback passed below is the type's default, and that default is what a
    // message quotes.
    h = health::HealthSettings();
    h.ofdWarnDays = wholeSetting(ini, section, QStringLiteral("ofd_warn_days"), h.ofdWarnDays, 1, 30,
                                 QStringLiteral("не число дней от 1 до 30"), problems);
    h.storageWarnDays = wholeSetting(ini, section, QStringLiteral("storage_warn_days"), h.storageWarnDays, 1, 365,
                                     QStringLiteral("не число дней от 1 до 365"), problems);
    h.shiftWarnHours = wholeSetting(ini, section, QStringLiteral("shift_warn_hours"), h.shiftWarnHours, 1, 24,
                                    QStringLiteral("не число часов от 1 до 24"), problems);
    h.queueWarnMinutes = wholeSetting(ini, section, QStringLiteral("queue_warn_minutes"), h.queueWarnMinutes, 1, 1440,
                                      QStringLiteral("не число минут от 1 до 1440"), problems);
    // read_every_s is the only one here whose lower limit is 10, not 1.
    h.readEveryS = wholeSetting(ini, section, QStringLiteral("read_every_s"), h.readEveryS, 10, 3600,
                                QStringLiteral("не число секунд от 10 до 3600"), problems);
}

ProgramSettings readProgram(const IniFile &ini, const QString &defaultEmulatorDir, const QString &defaultJournalPath,
                            QStringList *problems)
{
    ProgramSettings p;
    // Messages come in the order driver, queue, exchange, marking, api, webrequests, protocol,
    // rmk, health.
    p.driver = readDriver(ini, defaultEmulatorDir, problems);
    const QString journal = ini.value(kJournal, QStringLiteral("path")).value_or(QString()).trimmed();
    // A blank or missing path falls back to the caller's default.
    p.journalPath = journal.isEmpty() ? defaultJournalPath : journal;
    // [queue]: the longest pause between tries of a waiting sale, and how long the closing checks
    // go on with nobody at the screen (seconds).
    const QString queue = QStringLiteral("queue");
    const QString seconds = QStringLiteral("не число секунд от 1 до 3600");
    p.queueRetryMaxS = wholeSetting(ini, queue, QStringLiteral("retry_max_s"), 60, 1, 3600, seconds, problems);
    p.queueCheckLimitS = wholeSetting(ini, queue, QStringLiteral("check_limit_s"), 60, 1, 3600, seconds, problems);
    // [exchange]: when a file of the exchange folder is complete, and where results go.
    const QString exchange = QStringLiteral("exchange");
    // settle_ms accepts 0, while settle_max_s starts at 1.
    p.exchangeSettleMs = wholeSetting(ini, exchange, QStringLiteral("settle_ms"), 1000, 0, 60000,
                                      QStringLiteral("не целое число от 0 до 60000"), problems);
    p.exchangeSettleMaxS = wholeSetting(ini, exchange, QStringLiteral("settle_max_s"), 60, 1, 86400,
                                        QStringLiteral("не целое число от 1 до 86400"), problems);
    // The results folder and the protocol file are taken as trimmed text with no check; blank
    // stays empty.
    p.exchangeResultsDir = ini.value(exchange, QStringLiteral("results")).value_or(QString()).trimmed();
    readMarking(ini, p, problems);
    readApi(ini, p, problems);
    readWebRequests(ini, p, problems);
    // [protocol]: what the protocols keep in memory, and the file of the whole protocol.
    const QString protocol = QStringLiteral("protocol");
    p.protocolMaxLines = wholeSetting(ini, protocol, QStringLiteral("max_lines"), 5000, 100, 1000000,
                                      QStringLiteral("не целое число от 100 до 1000000"), problems);
    p.protocolFile = ini.value(protocol, QStringLiteral("file")).value_or(QString()).trimmed();
    p.protocolFileMaxKb = wholeSetting(ini, protocol, QStringLiteral("file_max_kb"), 10240, 16, 1048576,
                                       QStringLiteral("не целое число от 16 до 1048576"), problems);
    // files accepts 0.
    p.protocolFiles = wholeSetting(ini, protocol, QStringLiteral("files"), 5, 0, 100,
                                   QStringLiteral("не целое число от 0 до 100"), problems);
    // [rmk] open_wait_min: how long a receipt open at the workstation holds the later ones.
    p.rmkOpenWaitMin = wholeSetting(ini, QStringLiteral("rmk"), QStringLiteral("open_wait_min"), 30, 0, 1440,
                                    QStringLiteral("не число минут от 0 до 1440"), problems);
    readHealth(ini, p.health, problems);
    return p;
}

} // namespace

// Does not throw for an unreadable file: readForLoad turns that into the first message, and the
// controls and the program sections are then read from the same IniFile.
Settings read(const QString &path, const QString &defaultEmulatorDir, const QString &defaultJournalPath)
{
    Settings s;
    const IniFile ini = readForLoad(path, s.messages);
    s.controls = readControls(Reader(ini, s.messages));
    s.program = readProgram(ini, defaultEmulatorDir, defaultJournalPath, &s.messages);
    return s;
}

void saveOptions(const QString &path, const SavedOptions &o, const std::function<void()> &beforeWrite)
{
    // Texts are trimmed before both the check and the write, so a separator of one space is saved
    // blank, and a later load reads that as an empty separator.
    const QString delimitter = o.delimitter.trimmed();
    const QString dirIn = o.e_dir_in.trimmed();
    const QString dirArchive = o.e_dir_archive.trimmed();
    const QString fio = o.e_fio_cash.trimmed();
    const QString inn = o.e_inn_cash.trimmed();
    // e_mail_text is checked and written untrimmed, unlike the other texts.
    requireStorable({{QStringLiteral("E_delimitter"), delimitter},
                     {QStringLiteral("e_dir_in"), dirIn},
                     {QStringLiteral("e_dir_archive"), dirArchive},
                     {QStringLiteral("e_mail"), o.e_mail_text},
                     {QStringLiteral("e_fio_cash"), fio},
                     {QStringLiteral("e_inn_cash"), inn}});

    IniFile ini;
    // Unlike a load, a read error throws out of saveOptions before any write, so a file that
    // exists but cannot be read is left alone. The read result is not used.
    ini.read(path);
    ini.setValue(kSystem, QStringLiteral("delimitter"), delimitter);
    ini.setValue(kSystem, QStringLiteral("se_timer"), QString::number(o.se_timer));
    ini.setValue(kSystem, QStringLiteral("se_timer_delay"), QString::number(o.se_timer_delay));
    ini.setValue(kSystem, QStringLiteral("se_timer_delay1"), QString::number(o.se_timer_delay1));
    ini.setValue(kSystem, QStringLiteral("e_dir_in"), dirIn);
    ini.setValue(kSystem, QStringLiteral("e_dir_archive"), dirArchive);
    // Each check box is written under the name the caller gives, as "1" or "0".
    for (const auto &[key, on] : o.checks)
        ini.setValue(kSession, key, flag(on));
    ini.setValue(kSession, QStringLiteral("e_mail_text"), o.e_mail_text);
    const std::pair<const char *, int> numbers[] = {
        {"cb_predmet", o.cb_predmet}, {"rg1", o.rg1},       {"se_otdel", o.se_otdel},
        {"cb_nds", o.cb_nds},         {"cb_sno", o.cb_sno}, {"cb_type_raschet", o.cb_type_raschet},
        {"cb_type_check", o.cb_type_check},
    };
    for (const auto &[key, n] : numbers)
        ini.setValue(kSession, QString::fromLatin1(key), QString::number(n));
    ini.setValue(kSession, QStringLiteral("e_fio_cash"), fio);
    ini.setValue(kSession, QStringLiteral("e_inn_cash"), inn);
    // beforeWrite runs after every change is made in memory and just before the file is replaced;
    // if it throws, nothing is written.
    if (beforeWrite)
        beforeWrite();
    // A failed write throws, and the old file stays whole.
    ini.write(path);
}

// Changes only the two cash report keys of [session_default]; every other line is written back as
// it was read.
void saveCashReport(const QString &path, const QString &titleText, const QString &fileText)
{
    const QString title = titleText.trimmed();
    const QString file = fileText.trimmed();
    // Checked before the file is read, so a line break in either field leaves the file untouched.
    requireStorable(
        {{QStringLiteral("e_cash_report_title"), title}, {QStringLiteral("e_cash_report_file"), file}});
    IniFile ini;
    ini.read(path);
    ini.setValue(kSession, QStringLiteral("e_cash_report_title"), title);
    ini.setValue(kSession, QStringLiteral("e_cash_report_file"), file);
    ini.write(path);
}

} // namespace zarvel::app::settings
