/*
 * Exercises the desk window's settings file: app::IniFile parses and edits it in place,
 * app::settings::read and readDriver turn sections into typed settings, and app::Desk is driven
 * through test::DeskFixture, whose writeIni, start and readIni put a file in place, build a desk
 * from it and read back what was written. The load tests check how each key reaches a control, how
 * blank, malformed, out-of-range and differently encoded values fall back, and what the fixture's
 * dialogs show. The save tests check that btn_saveoptionsClick and BitBtn6Click each rewrite their
 * own keys only, and that a refused or failed write keeps the old file. initTestCase must run
 * first, because the expected paths depend on the names and the test mode it sets.
 */
#include "app/inifile.h"
#include "app/settingsstore.h"
#include "core/error.h"
#include "deskfixture.h"
#include "fiscal/driverfactory.h"

#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace zarvel;
using receipt::ListId;

namespace {

// The emulator's folder by its expected place: "register" in the program's data folder, which
// test mode moves under ~/.qttest.
QString expectedEmulatorDir()
{
#if defined(Q_OS_LINUX)
    // On Linux the path is spelt out in full, so a change in how the program builds the folder
    // shows as a mismatch; Zarvel and zarvel_simple are the organization and application names set
    // in initTestCase.
    return QDir::home().filePath(QStringLiteral(".qttest/share/Zarvel/zarvel_simple/register"));
#else
    // On other systems the folder comes from AppDataLocation, which already reflects test mode and
    // the names set in initTestCase.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/register");
#endif
}

} // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Test mode must be on before anything asks for a standard path, so that no test touches
        // the user's real data folders; the two names below form the Zarvel/zarvel_simple part of
        // every expected path.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Zarvel"));
        QCoreApplication::setApplicationName(QStringLiteral("zarvel_simple"));
    }

    // Both the desk and the driver factory put the emulator in the same folder.
    void emulatorFolderHasOneDefinition()
    {
        // Both defaults are compared with one expected path, so changing either one alone fails
        // here.
        QCOMPARE(app::Desk::defaultEmulatorDir(), expectedEmulatorDir());
        QCOMPARE(fiscal::defaultEmulatorDir(), expectedEmulatorDir());
    }

    void missingFileLoadsTheDocumentedFirstState()
    {
        test::DeskFixture f;
        app::Desk &d = f.start();
        const receipt::ReceiptForm &r = d.receipt();
        // A missing settings file is not an error: the start shows no dialog at all.
        QVERIFY(f.dialogs.shown.isEmpty());
        // Every check box unticked, the design-ticked ones included.
        QVERIFY(!r.chbx_nds());
        QVERIFY(!d.chbx_show_opt());
        QVERIFY(!d.GroupBox2Visible());
        QVERIFY(!r.chbx_mark() && !r.chbx_sno() && !d.chbx_test() && !d.chbx_rmk_atol() && !d.chbx_auto() &&
                !d.chbx_protokol() && !d.chbx_otladka() && !d.chbx_pauto() && !d.chbx_movefile() &&
                !d.chbx_email());
        // Each list shows the text of its first-state entry; cb_sno stays disabled while chbx_sno
        // is unticked.
        QCOMPARE(r.cb_predmet().text(), QStringLiteral("0 - Без типа"));
        QCOMPARE(r.cb_nds().text(), QStringLiteral("0 - По отделу"));
        QCOMPARE(r.cb_sno().text(), QStringLiteral("1 - Общая"));
        QVERIFY(!r.cb_sno().enabled());
        QCOMPARE(r.cb_type_raschet().text(), QStringLiteral("0 - Нет"));
        QCOMPARE(r.cb_type_check().text(), QStringLiteral("1 - Чек прихода"));
        QCOMPARE(r.se_otdel(), 0);
        QCOMPARE(d.rg1(), 0);
        // All three timer spins start at 3000, the same value an empty key gives in valueRules.
        QCOMPARE(d.se_timer(), 3000);
        QCOMPARE(d.se_timer_delay(), 3000);
        QCOMPARE(d.se_timer_delay1(), 3000);
        QCOMPARE(r.E_delimitter(), QStringLiteral(","));
        // The mark field stays disabled while chbx_mark is unticked.
        QVERIFY(!r.e_markEnabled());
        // Texts keep the window's design texts.
        QCOMPARE(d.e_cash_report_title(), QStringLiteral("Отчет РМК по кассе, магазин Тевра"));
        QCOMPARE(d.e_cash_report_file(), QStringLiteral("Тевра_кассовый отчет_"));
        // e_dir_in starts empty, and Label19 keeps the exchange-folder caption rather than the
        // text it takes in the RMK mode.
        QVERIFY(d.e_dir_in().isEmpty());
        QCOMPARE(d.Label19(), QStringLiteral("Папка обмена"));
        // The register link's defaults.
        QCOMPARE(d.settings.driver.backend, QStringLiteral("emulator"));
        QCOMPARE(d.settings.driver.accessPassword, 0);
        QCOMPARE(d.settings.driver.userPassword, 30);
        // The emulator folder defaults to the per-user folder checked in
        // emulatorFolderHasOneDefinition.
        QCOMPARE(d.settings.driver.emulatorDir, expectedEmulatorDir());
        // Loading never creates the file; only a save command writes it.
        QVERIFY(!QFile::exists(f.iniPath()));
    }

    // The settings run.sh seeds a new working folder with print fractional prices under a comma and
    // under a point as the system's decimal separator.
    void starterSettingsPrintFractionsUnderEitherSeparator_data()
    {
        // Each row plays one system decimal separator, which is passed straight to the Desk
        // constructor.
        QTest::addColumn<QChar>("separator");
        QTest::newRow("comma") << QChar(QLatin1Char(','));
        QTest::newRow("point") << QChar(QLatin1Char('.'));
    }
    void starterSettingsPrintFractionsUnderEitherSeparator()
    {
        QFETCH(QChar, separator);
        test::DeskFixture f;
        // The starter file is read from the scripts folder of the source tree through
        // ZARVEL_SOURCE_DIR.
        QFile starter(QStringLiteral(ZARVEL_SOURCE_DIR "/scripts/starter-settings.ini"));
        QVERIFY(starter.open(QIODevice::ReadOnly));
        f.writeIni(starter.readAll());
        // The desk is built directly rather than through f.start, so that the separator can be set
        // for each row.
        app::Desk d(f.dialogs, f.clock, f.scheduler, f.iniPath(), f.programFolder(), separator);
        d.MyInit({});
        // The starter file must load without any notice.
        QVERIFY(f.dialogs.shown.isEmpty());
        receipt::ReceiptForm &r = d.receipt();
        // The price is ten and a half written with the row's separator, for example 10,5 under a
        // comma; the total must come back in exactly that form.
        r.setE_price(QStringLiteral("10") + separator + QStringLiteral("5"));
        r.btn_add_to_checkClick();
        QCOMPARE(r.e_itogo(), QStringLiteral("10") + separator + QStringLiteral("5"));
        QVERIFY(r.allNamedRowsPrintable());
    }

    // A file written by hand with every key of both sections loads into the expected controls, and
    // the two save commands write exactly those key names, in their sections: a misspelt name here
    // would silently break every existing file.
    void handWrittenFileWithEveryKey()
    {
        test::DeskFixture f;
        // Every value differs from the first state (4100, 4200 and 4300 for the timers, index 3
        // for cb_predmet), so a key that failed to load would show up as a default.
        f.writeIni("[system]\n"
                   "delimitter=.\nse_timer=4100\nse_timer_delay=4200\nse_timer_delay1=4300\n"
                   "e_dir_in=/srv/obmen\ne_dir_archive=/srv/archive\n"
                   "[session_default]\n"
                   "chbx_mark=1\nchbx_test=1\nchbx_rmk_atol=1\nchbx_nds=1\nchbx_auto=1\nchbx_protokol=1\n"
                   "chbx_otladka=1\nchbx_show_opt=1\nchbx_pauto=1\nchbx_movefile=1\nchbx_email=1\n"
                   "e_mail_text=buyer@example.ru\nchbx_sno=1\ncb_predmet=3\ne_fio_cash=Иванова\n"
                   "e_inn_cash=7701234567\ne_cash_report_title=Заголовок\ne_cash_report_file=отчет_\n"
                   "rg1=1\nse_otdel=7\ncb_nds=2\ncb_sno=2\ncb_type_raschet=3\ncb_type_check=1\n");
        app::Desk &d = f.start();
        const receipt::ReceiptForm &r = d.receipt();
        QCOMPARE(r.E_delimitter(), QStringLiteral("."));
        QCOMPARE(d.se_timer(), 4100);
        QCOMPARE(d.se_timer_delay(), 4200);
        QCOMPARE(d.se_timer_delay1(), 4300);
        QCOMPARE(d.e_dir_in(), QStringLiteral("/srv/obmen"));
        QCOMPARE(d.e_dir_archive(), QStringLiteral("/srv/archive"));
        QVERIFY(r.chbx_mark() && d.chbx_test() && d.chbx_rmk_atol() && r.chbx_nds() && d.chbx_auto() &&
                d.chbx_protokol() && d.chbx_otladka() && d.chbx_show_opt() && d.chbx_pauto() &&
                d.chbx_movefile() && d.chbx_email() && r.chbx_sno());
        // The e_mail field is stored under the key e_mail_text.
        QCOMPARE(d.e_mail(), QStringLiteral("buyer@example.ru"));
        QCOMPARE(r.cb_predmet().itemIndex(), 3);
        QCOMPARE(d.e_fio_cash(), QStringLiteral("Иванова"));
        QCOMPARE(d.e_inn_cash(), QStringLiteral("7701234567"));
        QCOMPARE(d.e_cash_report_title(), QStringLiteral("Заголовок"));
        QCOMPARE(d.e_cash_report_file(), QStringLiteral("отчет_"));
        QCOMPARE(d.rg1(), 1);
        QCOMPARE(r.se_otdel(), 7);
        QCOMPARE(r.cb_nds().itemIndex(), 2);
        QCOMPARE(r.cb_sno().itemIndex(), 2);
        QCOMPARE(r.cb_type_raschet().itemIndex(), 3);
        QCOMPARE(r.cb_type_check().itemIndex(), 1);

        // Both commands into a new file: exactly the names above, each in its section.
        QVERIFY(QFile::remove(f.iniPath()));
        d.btn_saveoptionsClick();
        d.BitBtn6Click();
        // The written file is parsed by IniFile itself, and the loop below takes the key names
        // from its lines in order.
        app::IniFile written;
        written.read(f.iniPath());
        QMap<QString, QStringList> keys;
        QString section;
        for (const QString &line : written.lines()) {
            const QString t = line.trimmed();
            // A line that starts with "[" sets the section for the keys below it, so [system]
            // gives system; any other line with "=" adds the text before its first "=" as a key.
            if (t.startsWith(QLatin1Char('[')))
                section = t.mid(1, t.size() - 2);
            else if (t.contains(QLatin1Char('=')))
                keys[section].append(t.left(t.indexOf(QLatin1Char('='))));
        }
        // The system keys are compared in file order, so an extra, missing or reordered key fails.
        QCOMPARE(keys.value(QStringLiteral("system")),
                 (QStringList{"delimitter", "se_timer", "se_timer_delay", "se_timer_delay1", "e_dir_in",
                              "e_dir_archive"}));
        QStringList session = keys.value(QStringLiteral("session_default"));
        // The session keys are sorted on both sides, so only the set of names counts, not their
        // order.
        session.sort();
        QStringList expected{"chbx_test",
                             "chbx_mark",
                             "chbx_rmk_atol",
                             "chbx_nds",
                             "chbx_auto",
                             "chbx_protokol",
                             "chbx_otladka",
                             "chbx_sno",
                             "chbx_movefile",
                             "chbx_show_opt",
                             "chbx_pauto",
                             "chbx_email",
                             "e_mail_text",
                             "cb_predmet",
                             "rg1",
                             "se_otdel",
                             "cb_nds",
                             "cb_sno",
                             "cb_type_raschet",
                             "cb_type_check",
                             "e_fio_cash",
                             "e_inn_cash",
                             "e_cash_report_title",
                             "e_cash_report_file"};
        expected.sort();
        QCOMPARE(session, expected);
        // And the values come back as they were typed.
        QCOMPARE(written.value(QStringLiteral("system"), QStringLiteral("se_timer_delay1")),
                 QStringLiteral("4300"));
        QCOMPARE(written.value(QStringLiteral("session_default"), QStringLiteral("cb_type_raschet")),
                 QStringLiteral("3"));
        QCOMPARE(written.value(QStringLiteral("session_default"), QStringLiteral("e_cash_report_file")),
                 QStringLiteral("отчет_"));
    }

    // Every key written by the two commands comes back after a restart.
    void saveRestartLoadRoundTrip()
    {
        test::DeskFixture f;
        app::Desk &d = f.start();
        receipt::ReceiptForm &r = d.receipt();
        // The separator and the exchange folder carry outer blanks, and the archive path carries
        // "=" and ";"; the load after the restart shows which of these are trimmed and which are
        // kept.
        r.setE_delimitter(QStringLiteral(" . "));
        d.setSe_timer(4500);
        d.setSe_timer_delay(1200);
        d.setSe_timer_delay1(800);
        d.setE_dir_in(QStringLiteral("  C:\\obmen dir\\ "));
        d.setE_dir_archive(QStringLiteral("/var/arch=ive;x"));
        d.setChbx_test(true);
        // Receipt check boxes are set by key name through loadChbx, and lists through setListIndex
        // with their ListId.
        r.loadChbx(QStringLiteral("chbx_mark"), true);
        d.setChbx_rmk_atol(true);
        r.loadChbx(QStringLiteral("chbx_nds"), true);
        d.setChbx_auto(true);
        d.setChbx_protokol(true);
        d.setChbx_otladka(true);
        r.loadChbx(QStringLiteral("chbx_sno"), true);
        d.setChbx_movefile(true);
        d.setChbx_show_opt(true);
        d.setChbx_pauto(true);
        d.setChbx_email(true);
        d.setE_mail(QStringLiteral("buyer@example.ru"));
        r.setListIndex(ListId::cb_predmet, 10);
        d.setRg1(1);
        r.setSe_otdel(3);
        r.setListIndex(ListId::cb_nds, 5);
        r.setListIndex(ListId::cb_sno, 2);
        r.setListIndex(ListId::cb_type_raschet, 6);
        r.setListIndex(ListId::cb_type_check, 3);
        d.setE_fio_cash(QStringLiteral(" Петрова Анна "));
        d.setE_inn_cash(QStringLiteral("770123456789"));
        d.setE_cash_report_title(QStringLiteral("Отчет, магазин №2"));
        d.setE_cash_report_file(QStringLiteral("отчет_"));
        d.btn_saveoptionsClick();
        d.BitBtn6Click();
        // The two saves together show exactly one message, "Записано".
        QCOMPARE(f.dialogs.messages(), QStringList{QStringLiteral("Записано")});
        // The file is written as UTF-8 without a byte-order mark.
        QVERIFY(!f.readIni().startsWith("\xEF\xBB\xBF"));

        // The messages are cleared, so only those of the second start are counted.
        f.dialogs.clear();
        app::Desk &e = f.start();
        const receipt::ReceiptForm &s = e.receipt();
        // The settings load without a message; with the RMK mode on, the start looks for the newest
        // receipt of the (here absent) cashier database and says it cannot.
        QCOMPARE(f.dialogs.messages().size(), 1);
        QVERIFY(f.dialogs.messages().constFirst().contains(QLatin1String("TranzT.DB")));
        // The separator comes back trimmed: " . " is read as ".".
        QCOMPARE(s.E_delimitter(), QStringLiteral("."));
        QCOMPARE(e.se_timer(), 4500);
        QCOMPARE(e.se_timer_delay(), 1200);
        QCOMPARE(e.se_timer_delay1(), 800);
        // The spins drive the timers: se_timer sets Timer_loaddata, se_timer_delay sets
        // Timer_printcheck, and se_timer_delay1 sets both Timer_delay and Timer_movefile.
        QCOMPARE(e.Timer_loaddata.interval(), 4500);
        QCOMPARE(e.Timer_printcheck.interval(), 1200);
        QCOMPARE(e.Timer_delay.interval(), 800);
        QCOMPARE(e.Timer_movefile.interval(), 800);
        // The folder loses its outer blanks but keeps the inner blank and the trailing backslash;
        // the archive path keeps its "=" and ";".
        QCOMPARE(e.e_dir_in(), QStringLiteral("C:\\obmen dir\\"));
        QCOMPARE(e.e_dir_archive(), QStringLiteral("/var/arch=ive;x"));
        QVERIFY(e.chbx_test() && s.chbx_mark() && e.chbx_rmk_atol() && s.chbx_nds() && e.chbx_auto() &&
                e.chbx_protokol() && e.chbx_otladka() && s.chbx_sno() && e.chbx_movefile() &&
                e.chbx_show_opt() && e.chbx_pauto() && e.chbx_email());
        QCOMPARE(e.e_mail(), QStringLiteral("buyer@example.ru"));
        // With chbx_email ticked, the address field is visible.
        QVERIFY(e.e_mailVisible());
        QCOMPARE(s.cb_predmet().itemIndex(), 10);
        QCOMPARE(e.rg1(), 1);
        QCOMPARE(s.se_otdel(), 3);
        QCOMPARE(s.cb_nds().itemIndex(), 5);
        QCOMPARE(s.cb_sno().itemIndex(), 2);
        // cb_sno is enabled because chbx_sno was loaded ticked; in the first state it is disabled.
        QVERIFY(s.cb_sno().enabled());
        QCOMPARE(s.cb_type_raschet().itemIndex(), 6);
        QCOMPARE(s.cb_type_check().itemIndex(), 3);
        // The cashier's name loses its outer blanks on the way back.
        QCOMPARE(e.e_fio_cash(), QStringLiteral("Петрова Анна"));
        QCOMPARE(e.e_inn_cash(), QStringLiteral("770123456789"));
        QCOMPARE(e.e_cash_report_title(), QStringLiteral("Отчет, магазин №2"));
        QCOMPARE(e.e_cash_report_file(), QStringLiteral("отчет_"));
        // The loaded boxes ran their handlers.
        QVERIFY(e.Timer_loaddata.enabled());
        QVERIFY(e.TabSheet2Visible() && e.TabSheet3Visible() && e.e_logVisible());
        // The folder caption switches to its RMK text, and RmkDbFolder takes the trimmed e_dir_in.
        QCOMPARE(e.Label19(), QStringLiteral("Папка БД РМК"));
        QCOMPARE(e.RmkDbFolder, QStringLiteral("C:\\obmen dir\\"));
        QVERIFY(e.TabSheet5Visible());
        // The mark field is enabled because chbx_mark is ticked.
        QVERIFY(s.e_markEnabled());
        QVERIFY(!e.GroupBox9Enabled()); // semi-automatic layout
        QVERIFY(!e.GroupBox2Visible());
    }

    // Each command writes only its own keys; everything else in the file stays as it was.
    void commandsWriteOnlyTheirOwnKeys()
    {
        test::DeskFixture f;
        // The file has CRLF line ends, a comment, a [System] header in its own case, blanks around
        // "=", an unknown key and a [driver] section, and all of these must survive the saves.
        f.writeIni("; written by hand\r\n[System]\r\nse_timer = 2000\r\nforeign=keep me\r\n\r\n"
                   "[session_default]\r\ne_cash_report_title=Старая шапка\r\nchbx_nds=1\r\n"
                   "[driver]\r\nbackend=emulator\r\naccess_password=12\r\n");
        app::Desk &d = f.start();
        // se_timer is found although the header reads [System] and the key has blanks around "=".
        QCOMPARE(d.se_timer(), 2000);
        QVERIFY(d.receipt().chbx_nds());
        QCOMPARE(d.e_cash_report_title(), QStringLiteral("Старая шапка"));
        // The [driver] section is read at start, so access_password=12 reaches settings.driver.
        QCOMPARE(d.settings.driver.accessPassword, 12);

        // The title changes before the first save, and that save must not write it.
        d.setE_cash_report_title(QStringLiteral("Новая шапка"));
        d.btn_saveoptionsClick();
        QString text = QString::fromUtf8(f.readIni());
        // btn_saveoptionsClick rewrites its own se_timer line without the blanks, but keeps the
        // comment, the header's case, the foreign key and the CRLF ends.
        QVERIFY(text.startsWith(
            QStringLiteral("; written by hand\r\n[System]\r\nse_timer=2000\r\nforeign=keep me\r\n")));
        // The title belongs to the other command, so the old text is still on disk.
        QVERIFY(text.contains(QStringLiteral("e_cash_report_title=Старая шапка\r\n")));
        QVERIFY(text.contains(QStringLiteral("[driver]\r\nbackend=emulator\r\naccess_password=12\r\n")));
        // Keys the command does not own are not added either: no line starts with
        // e_cash_report_file.
        QVERIFY(!text.contains(QLatin1Char('\n') + QStringLiteral("e_cash_report_file")));
        // The command's keys go into the existing session section, not into a second one.
        QCOMPARE(text.count(QStringLiteral("[session_default]")), 1);

        // BitBtn6Click does not own e_fio_cash, so this typed name must not reach the file.
        d.setE_fio_cash(QStringLiteral("не записывать"));
        d.BitBtn6Click();
        text = QString::fromUtf8(f.readIni());
        QVERIFY(text.contains(QStringLiteral("e_cash_report_title=Новая шапка\r\n")));
        // BitBtn6Click writes the new title and also its own key e_cash_report_file, which was
        // absent, with the field's design text.
        QVERIFY(text.contains(QStringLiteral("e_cash_report_file=Тевра_кассовый отчет_\r\n")));
        // e_fio_cash stays empty, as the first save left it.
        QVERIFY(text.contains(QStringLiteral("e_fio_cash=\r\n")));
        QVERIFY(!text.contains(QStringLiteral("не записывать")));
    }

    // A file written by hand in the system's format loads: blanks around names, key case, a
    // byte-order mark, LF line ends, Windows-1251 text (with a notice).
    void handWrittenFilesLoad_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("notices");
        // The body has an upper-case key with blanks around "=", blanks inside the section
        // brackets and after "=", and a trailing blank on the value.
        const QByteArray body =
            "[system]\nE_DIR_IN = C:\\obmen \n[ session_default ]\nchbx_email= 1\ne_fio_cash=Иванов\n";
        QTest::newRow("utf-8, LF") << body << 0;
        QTest::newRow("utf-8 with BOM") << QByteArray("\xEF\xBB\xBF") + body << 0;
        // replace changes crlf in place and returns it, so this row gets every LF as CR LF.
        QByteArray crlf = body;
        QTest::newRow("CR LF") << crlf.replace("\n", "\r\n") << 0;
        // The same body in Windows-1251 is the only row that expects a notice.
        QStringEncoder cp1251("windows-1251");
        QTest::newRow("windows-1251") << QByteArray(cp1251(QString::fromUtf8(body))) << 1;
        // UTF-16 little-endian text after an FF FE mark must load without any notice.
        QStringEncoder utf16(QStringConverter::Utf16LE);
        QTest::newRow("utf-16 with BOM")
            << QByteArray("\xFF\xFE") + QByteArray(utf16(QString::fromUtf8(body))) << 0;
    }
    void handWrittenFilesLoad()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, notices);
        test::DeskFixture f;
        f.writeIni(bytes);
        app::Desk &d = f.start();
        // notices counts every dialog of the start, so the UTF-8 and UTF-16 rows must show none.
        QCOMPARE(f.dialogs.shown.size(), notices);
        // The upper-case key still reaches e_dir_in, and the value is trimmed to C:\obmen.
        QCOMPARE(d.e_dir_in(), QStringLiteral("C:\\obmen"));
        QVERIFY(d.chbx_email());
        QVERIFY(d.e_mailVisible());
        QCOMPARE(d.e_fio_cash(), QStringLiteral("Иванов"));
        // Writing keeps the keys and turns the file into plain UTF-8.
        d.btn_saveoptionsClick();
        const QByteArray after = f.readIni();
        // After a save the file starts with neither a UTF-8 nor a UTF-16 mark.
        QVERIFY(!after.startsWith("\xEF\xBB\xBF") && !after.startsWith("\xFF\xFE"));
        QVERIFY(after.contains("e_fio_cash=Иванов"));
        // The e_dir_in line is rewritten under the program's lower-case name instead of being
        // added beside E_DIR_IN.
        QVERIFY(after.contains("E_DIR_IN") == false && after.contains("e_dir_in=C:\\obmen"));
    }

    // One line in the Windows code page does not turn the UTF-8 lines into mojibake: the encoding is
    // decided line by line, the cashier is told which lines were guessed, and a save writes the
    // lines it does not own back with their own bytes.
    void oneLegacyLineLeavesTheUtf8LinesAlone()
    {
        QStringEncoder cp1251("windows-1251");
        // Only the title value and the comment line are in Windows-1251; the other lines are
        // UTF-8.
        const QByteArray legacyTitle = cp1251(QStringLiteral("Отчет по кассе"));
        const QByteArray legacyComment = "; " + QByteArray(cp1251(QStringLiteral("заметка")));
        test::DeskFixture f;
        // Counted from 1, the lines are the section, e_fio_cash, the comment, the title and
        // e_inn_cash, so the Windows-1251 lines are 3 and 4.
        f.writeIni("[session_default]\ne_fio_cash=Иванов\n" + legacyComment +
                   "\ne_cash_report_title=" + legacyTitle + "\ne_inn_cash=7701\n");
        app::Desk &d = f.start();
        QCOMPARE(d.e_fio_cash(), QStringLiteral("Иванов"));
        QCOMPARE(d.e_cash_report_title(), QStringLiteral("Отчет по кассе"));
        QCOMPARE(f.dialogs.messages().size(), 1);
        // The single notice names exactly the guessed lines, 3 and 4.
        QVERIFY2(f.dialogs.messages().constFirst().contains(QStringLiteral("строки 3, 4")),
                 qPrintable(f.dialogs.messages().constFirst()));

        d.setE_fio_cash(QStringLiteral("Петров"));
        d.btn_saveoptionsClick();
        const QByteArray after = f.readIni();
        // btn_saveoptionsClick rewrites its own e_fio_cash line in UTF-8.
        QVERIFY(after.contains("e_fio_cash=Петров\n"));
        // The comment and the title, which this command does not own, keep their Windows-1251
        // bytes.
        QVERIFY(after.contains(QByteArray("\n" + legacyComment + "\n")));
        QVERIFY(after.contains(QByteArray("\ne_cash_report_title=" + legacyTitle + "\n")));
        // The title written from its field is UTF-8 from then on.
        d.BitBtn6Click();
        QVERIFY(f.readIni().contains("e_cash_report_title=Отчет по кассе\n"));
    }

    // Check boxes: only "1" ticks; a present empty value keeps a list's design value, makes a
    // timer 3000 and empties the separator.
    void valueRules_data()
    {
        // Each row adds one chbx_auto line after fixed lines whose values are empty or blank.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("ticked");
        QTest::newRow("1") << QByteArray("chbx_auto=1") << true;
        // Blanks around the 1 are trimmed before the value is compared.
        QTest::newRow("blanks around 1") << QByteArray("chbx_auto=  1 ") << true;
        QTest::newRow("0") << QByteArray("chbx_auto=0") << false;
        // Words such as yes and true do not tick the box; only 1 does.
        QTest::newRow("yes") << QByteArray("chbx_auto=yes") << false;
        QTest::newRow("true") << QByteArray("chbx_auto=true") << false;
        QTest::newRow("empty") << QByteArray("chbx_auto=") << false;
    }
    void valueRules()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, ticked);
        test::DeskFixture f;
        // delimitter, se_timer, cb_nds and rg1 are present but empty, and se_otdel holds a single
        // blank.
        f.writeIni("[system]\ndelimitter=\nse_timer=\n[session_default]\ncb_nds=\nse_otdel= \nrg1=\n" + line +
                   "\n");
        app::Desk &d = f.start();
        QCOMPARE(d.chbx_auto(), ticked);
        // The load timer follows the box, so it runs only in the ticked rows.
        QCOMPARE(d.Timer_loaddata.enabled(), ticked);
        QVERIFY(d.receipt().E_delimitter().isEmpty());
        // An empty se_timer gives 3000.
        QCOMPARE(d.se_timer(), 3000);
        QCOMPARE(d.receipt().cb_nds().itemIndex(), 4); // design "6 - Не облагается"
        // A blank se_otdel loads as 1, whereas the first state without a file shows 0.
        QCOMPARE(d.receipt().se_otdel(), 1);
        // An empty rg1 gives 0.
        QCOMPARE(d.rg1(), 0);
        // Empty values are not reported, so no row shows a dialog.
        QVERIFY(f.dialogs.shown.isEmpty());
    }

    // A spin edit's value outside its limits is brought inside them at load, and the cashier is told:
    // the value shown is the value the program uses (the timer intervals included).
    void spinValuesOutsideTheLimitsAreClamped_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("used");
        // The rows show the limits: se_timer 1000 to 10000, se_timer_delay at least 100,
        // se_timer_delay1 at most 10000, se_otdel 0 to 999. Each row sets one key past a limit.
        QTest::newRow("se_timer low") << QByteArray("[system]\nse_timer=500") << "se_timer" << 1000;
        QTest::newRow("se_timer high") << QByteArray("[system]\nse_timer=20000") << "se_timer" << 10000;
        QTest::newRow("se_timer_delay low")
            << QByteArray("[system]\nse_timer_delay=50") << "se_timer_delay" << 100;
        QTest::newRow("se_timer_delay1 high")
            << QByteArray("[system]\nse_timer_delay1=99999") << "se_timer_delay1" << 10000;
        QTest::newRow("se_otdel high") << QByteArray("[session_default]\nse_otdel=1500") << "se_otdel" << 999;
        QTest::newRow("se_otdel negative") << QByteArray("[session_default]\nse_otdel=-3") << "se_otdel" << 0;
    }
    void spinValuesOutsideTheLimitsAreClamped()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, key);
        QFETCH(int, used);
        test::DeskFixture f;
        f.writeIni(line + "\n");
        app::Desk &d = f.start();
        // For each key, the value in use: the interval of the timer its spin drives, or the
        // department spin itself.
        const QMap<QString, int> values{{QStringLiteral("se_timer"), d.Timer_loaddata.interval()},
                                        {QStringLiteral("se_timer_delay"), d.Timer_printcheck.interval()},
                                        {QStringLiteral("se_timer_delay1"), d.Timer_delay.interval()},
                                        {QStringLiteral("se_otdel"), d.receipt().se_otdel()}};
        QCOMPARE(values.value(key), used);
        // For the timer keys the spin shows the clamped value too, so se_timer=20000 both shows
        // and runs as 10000.
        if (key == QLatin1String("se_timer"))
            QCOMPARE(d.se_timer(), used);
        else if (key == QLatin1String("se_timer_delay"))
            QCOMPARE(d.se_timer_delay(), used);
        else if (key == QLatin1String("se_timer_delay1"))
            QCOMPARE(d.se_timer_delay1(), used);
        QCOMPARE(f.dialogs.messages().size(), 1);
        const QString message = f.dialogs.messages().constFirst();
        // The notice must quote the file's line, the text after the section header such as
        // se_timer=500, and the value used, here 1000.
        QVERIFY2(message.contains(QString::fromUtf8(line.mid(line.indexOf('\n') + 1))), qPrintable(message));
        QVERIFY2(message.contains(QString::number(used)), qPrintable(message));
    }

    // A value that is not a whole number: one message naming key and value, the control keeps its
    // design value, the rest of the file and the command line still apply.
    void badNumberIsReportedAndLoadingGoesOn_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        // Each row gives a section, a key and a bad value. se_timer_delay=0 is reported like a
        // word instead of being clamped up to 100 as 50 is, and 99999999999 does not fit an int.
        QTest::newRow("se_timer letters")
            << QByteArray("system") << QByteArray("se_timer") << QByteArray("abc");
        QTest::newRow("se_timer_delay zero")
            << QByteArray("system") << QByteArray("se_timer_delay") << QByteArray("0");
        QTest::newRow("rg1") << QByteArray("session_default") << QByteArray("rg1") << QByteArray("x");
        QTest::newRow("se_otdel fraction")
            << QByteArray("session_default") << QByteArray("se_otdel") << QByteArray("1,5");
        QTest::newRow("cb_nds word") << QByteArray("session_default") << QByteArray("cb_nds")
                                     << QByteArray("четыре");
        QTest::newRow("cb_type_check overflow")
            << QByteArray("session_default") << QByteArray("cb_type_check") << QByteArray("99999999999");
    }
    void badNumberIsReportedAndLoadingGoesOn()
    {
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        test::DeskFixture f;
        // This desk starts before any file exists, so its values are the design ones that a bad
        // entry must leave in place; they are copied out before the next start.
        app::Desk &design = f.restart();
        const int designTimer = design.se_timer_delay();
        const int designRg1 = design.rg1();
        const int designOtdel = design.receipt().se_otdel();
        const receipt::CodeList designNds = design.receipt().cb_nds();
        const receipt::CodeList designType = design.receipt().cb_type_check();

        // chbx_email and chbx_mark come after every key a row can spoil, so they show whether
        // loading went on.
        QByteArray ini =
            "[system]\nse_timer=4000\nse_timer_delay=4000\n[session_default]\nrg1=1\nse_otdel=5\ncb_nds=1\n"
            "cb_type_check=2\nchbx_email=1\nchbx_mark=1\n";
        // The row's value goes in front of the good one, which moves to an unknown key: for rg1,
        // "rg1=1" becomes "rg1=x" followed by "ignored_rg1=1", so the real key holds only the bad
        // value.
        ini.replace(QByteArray("\n" + key + "="),
                    QByteArray("\n" + key + "=" + value + "\nignored_" + key + "="));
        f.writeIni(ini);
        // The bad value sits in the section the row names.
        app::IniFile written;
        // The same text is parsed with IniFile to confirm that the bad value sits under the row's
        // section and key.
        written.setText(QString::fromUtf8(ini));
        QCOMPARE(written.value(QString::fromUtf8(section), QString::fromUtf8(key)), QString::fromUtf8(value));
        // The start argument must still act despite the bad key; it ticks chbx_auto, which the
        // file does not set.
        app::Desk &d = f.start({QStringLiteral("start")});
        QCOMPARE(f.dialogs.messages().size(), 1);
        const QString message = f.dialogs.messages().constFirst();
        // The message quotes the key and the value as written, for example rg1=x.
        QVERIFY2(message.contains(QString::fromUtf8(key + "=" + value)), qPrintable(message));

        const receipt::ReceiptForm &r = d.receipt();
        // Only the spoilt key falls back: a bad se_timer gives 3000, the other keys their design
        // values, and every untouched key keeps its file value.
        QCOMPARE(d.se_timer(), key == "se_timer" ? 3000 : 4000);
        QCOMPARE(d.se_timer_delay(), key == "se_timer_delay" ? designTimer : 4000);
        QCOMPARE(d.rg1(), key == "rg1" ? designRg1 : 1);
        QCOMPARE(r.se_otdel(), key == "se_otdel" ? designOtdel : 5);
        if (key == "cb_nds")
            QCOMPARE(r.cb_nds().itemIndex(), designNds.itemIndex());
        else
            QCOMPARE(r.cb_nds().itemIndex(), 1);
        // For cb_type_check the design text is compared rather than the index.
        if (key == "cb_type_check")
            QCOMPARE(r.cb_type_check().text(), designType.text());
        else
            QCOMPARE(r.cb_type_check().itemIndex(), 2);
        // Keys after the bad one, and the command line, still took effect.
        QVERIFY(d.chbx_email());
        QVERIFY(r.chbx_mark());
        QVERIFY(r.e_markEnabled());
        QVERIFY(d.chbx_auto());
    }

    // A text with a line break can never add keys or sections: the save is refused with a message
    // and the file is left as it was.
    void lineBreaksAreRefused_data()
    {
        // Four text fields, two saved by each command.
        QTest::addColumn<QString>("field");
        QTest::newRow("e_fio_cash") << QStringLiteral("e_fio_cash");
        QTest::newRow("e_mail") << QStringLiteral("e_mail");
        QTest::newRow("e_dir_in") << QStringLiteral("e_dir_in");
        QTest::newRow("e_cash_report_title") << QStringLiteral("e_cash_report_title");
    }
    void lineBreaksAreRefused()
    {
        QFETCH(QString, field);
        test::DeskFixture f;
        app::Desk &d = f.start();
        // Both saves run first, so before holds a complete file to compare against.
        d.btn_saveoptionsClick();
        d.BitBtn6Click();
        const QByteArray before = f.readIni();
        f.dialogs.clear();

        // The text carries CR LF, a bare LF followed by a section header and a key, and U+2028,
        // the Unicode line separator.
        const QString evil = QStringLiteral("x\r\n[system]\nse_timer=1\u2028y");
        if (field == QLatin1String("e_fio_cash"))
            d.setE_fio_cash(evil);
        else if (field == QLatin1String("e_mail"))
            d.setE_mail(evil);
        else if (field == QLatin1String("e_dir_in"))
            d.setE_dir_in(evil);
        else
            d.setE_cash_report_title(evil);
        // The e_cash_report fields are saved by BitBtn6Click and the others by
        // btn_saveoptionsClick; guarded turns the refusal into the one message the checks read.
        d.guarded([&] {
            if (field.startsWith(QLatin1String("e_cash_report")))
                d.BitBtn6Click();
            else
                d.btn_saveoptionsClick();
        });
        QCOMPARE(f.dialogs.messages().size(), 1);
        // The message starts with the refusal text and names the field, for example e_mail.
        QVERIFY(f.dialogs.messages().constFirst().startsWith(QStringLiteral("error: Настройки не записаны")));
        QVERIFY(f.dialogs.messages().constFirst().contains(field));
        // The file is byte for byte as it was before the attempt.
        QCOMPARE(f.readIni(), before);
    }

    // A file that cannot be written: the error is shown, "Записано" is not, nothing is lost.
    void unwritableFile()
    {
        test::DeskFixture f;
        app::Desk &d = f.start();
        // The settings path names a folder: it can be neither read as a file nor replaced.
        QVERIFY(QDir().mkpath(f.iniPath()));
        d.guarded([&] { d.btn_saveoptionsClick(); });
        QCOMPARE(f.dialogs.messages().size(), 1);
        QVERIFY(f.dialogs.messages().constFirst().startsWith(QStringLiteral("error: ")));
        // The failed save neither removes nor replaces the folder.
        QVERIFY(QFileInfo(f.iniPath()).isDir());

        // A folder that does not exist.
        app::Desk lost(f.dialogs, f.clock, f.scheduler,
                       f.dir.filePath(QStringLiteral("no/such/Zarvel_simple_a.ini")), QString(),
                       QLatin1Char(','));
        // The first part's message is cleared, so the count below belongs to this save alone.
        f.dialogs.clear();
        lost.guarded([&] { lost.btn_saveoptionsClick(); });
        QCOMPARE(f.dialogs.messages().size(), 1);
        // This message is the one for a settings file that cannot be written.
        QVERIFY(f.dialogs.messages().constFirst().startsWith(
            QStringLiteral("error: Не удалось записать файл настроек")));
    }

    // A failed write leaves the old file as it was. The write is made to fail by a file-size limit,
    // which binds every user, root included.
    void iniFileWriteFailureKeepsTheOldFile()
    {
#ifndef Q_OS_UNIX
        QSKIP("needs a file-size limit");
#else
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.ini"));
        app::IniFile ini;
        ini.setText(QStringLiteral("[s]\nk=1\n"));
        // The first write is small and happens before any limit, so k=1 is on disk.
        ini.write(path);
        // A 64 KiB value makes the next write larger than the 4096-byte limit set below.
        ini.setValue(QStringLiteral("s"), QStringLiteral("k"), QString(64 * 1024, QLatin1Char('x')));

        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        // Only the soft limit is lowered, and the saved limits are put back afterwards.
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        bool failed = false;
        // IniFile::write reports the failure by throwing Error.
        try {
            ini.write(path);
        } catch (const Error &) {
            failed = true;
        }
        // The limit is restored before QVERIFY, because a failed check returns from the function
        // and would leave later writes limited.
        setrlimit(RLIMIT_FSIZE, &saved);
        QVERIFY(failed);

        app::IniFile back;
        back.read(path);
        // The old value 1 is still there.
        QCOMPARE(back.value(QStringLiteral("s"), QStringLiteral("k")), QStringLiteral("1"));
        // No half-written temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.ini")});
#endif
    }

    // The "[driver]" section; the passwords are never quoted back.
    void driverSection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("access");
        QTest::addColumn<int>("user");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<int>("problems");
        // The defaults are access password 0, user password 30 and the emulator folder passed to
        // readDriver; problems counts the entries readDriver reports.
        QTest::newRow("missing") << QString() << 0 << 30 << QString() << 0;
        // The blanks around emulator_dir are trimmed.
        QTest::newRow("set") << QStringLiteral("[driver]\nbackend=emulator\nemulator_dir= /srv/kkm "
                                               "\naccess_password=7\nuser_password=1234\n")
                             << 7 << 1234 << QStringLiteral("/srv/kkm") << 0;
        // Values that are present but empty fall back without a problem.
        QTest::newRow("blank") << QStringLiteral("[driver]\nemulator_dir=\naccess_password=\n") << 0 << 30
                               << QString() << 0;
        // Each bad password counts once, two in all; a negative number is also bad.
        QTest::newRow("bad passwords")
            << QStringLiteral("[driver]\naccess_password=secret1\nuser_password=-5\n") << 0 << 30 << QString()
            << 2;
        // An unknown backend is one problem and leaves the emulator in place.
        QTest::newRow("unknown backend")
            << QStringLiteral("[driver]\nbackend=atol-usb\n") << 0 << 30 << QString() << 1;
    }
    void driverSection()
    {
        QFETCH(QString, text);
        QFETCH(int, access);
        QFETCH(int, user);
        QFETCH(QString, dir);
        QFETCH(int, problems);
        app::IniFile ini;
        ini.setText(text);
        QStringList found;
        // readDriver takes the default emulator folder and appends each problem it finds to found.
        const fiscal::DriverSettings d =
            app::settings::readDriver(ini, QStringLiteral("/home/u/register"), &found);
        QCOMPARE(d.backend, QStringLiteral("emulator"));
        QCOMPARE(d.accessPassword, access);
        QCOMPARE(d.userPassword, user);
        // An empty dir in the row means the default passed above.
        QCOMPARE(d.emulatorDir, dir.isEmpty() ? QStringLiteral("/home/u/register") : dir);
        QCOMPARE(found.size(), problems);
        // No message may quote a password value.
        for (const QString &p : found)
            QVERIFY2(!p.contains(QStringLiteral("secret1")) && !p.contains(QStringLiteral("-5")),
                     qPrintable(p));
    }

    // [api] hosts= and the caps on connections, [protocol]: read as given, a bad number said and
    // replaced by the default.
    void apiFrontAndProtocolKeys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("hosts");
        QTest::addColumn<int>("maxConnections");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("problems");
        // The defaults are no hosts, 256 connections, 5000 protocol lines and no protocol file.
        QTest::newRow("none") << QString() << QStringList() << 256 << 5000 << QString() << 0;
        // Hosts are split on commas and trimmed, so " kassa.local , pos-1 " gives two names.
        QTest::newRow("set") << QStringLiteral("[api]\nhosts= kassa.local , pos-1 \nmax_connections=32\n"
                                               "[protocol]\nmax_lines=200\nfile=/var/log/zarvel.txt\n")
                             << QStringList{QStringLiteral("kassa.local"), QStringLiteral("pos-1")} << 32 << 200
                             << QStringLiteral("/var/log/zarvel.txt") << 0;
        // max_connections=0 and max_lines=lots are one problem each, and both fall back to the
        // defaults.
        QTest::newRow("bad numbers") << QStringLiteral("[api]\nmax_connections=0\n[protocol]\nmax_lines=lots\n")
                                     << QStringList() << 256 << 5000 << QString() << 2;
    }
    void apiFrontAndProtocolKeys()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, hosts);
        QFETCH(int, maxConnections);
        QFETCH(int, maxLines);
        QFETCH(QString, file);
        QFETCH(int, problems);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Zarvel_simple_a.ini"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        f.close();
        // settings::read takes the file path, the default emulator folder and a journal path, and
        // collects problems in messages.
        const app::Settings s = app::settings::read(path, dir.filePath(QStringLiteral("register")),
                                                    dir.filePath(QStringLiteral("journal.sqlite")));
        QCOMPARE(s.program.api.hosts, hosts);
        QCOMPARE(s.program.api.maxConnections, maxConnections);
        QCOMPARE(s.program.protocolMaxLines, maxLines);
        QCOMPARE(s.program.protocolFile, file);
        QCOMPARE(s.messages.size(), problems);
    }

    // [webrequests]: the listener's keys read as given (the password as it stands), a bad value
    // said and replaced by the default.
    void webRequestsSection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("summary"); // enabled port bind user password hash hosts maxConnections
        QTest::addColumn<int>("problems");
        QTest::newRow("none") << QString() << QStringLiteral("0|16732|127.0.0.1|||||256") << 0;
        // user and password_sha256 are trimmed, but password keeps its blanks as " p w "; callback
        // hosts are trimmed around the comma.
        QTest::newRow("set") << QStringLiteral("[webrequests]\nenabled=1\nport=16800\nbind=0.0.0.0\nuser= shop \n"
                                               "password= p w \npassword_sha256= AB12 \ncallback_hosts=shop.local, *\n"
                                               "max_connections=16\n")
                             << QStringLiteral("1|16800|0.0.0.0|shop| p w |AB12|shop.local,*|16") << 0;
        // enabled=yes, port 99999 and max_connections=0 are three problems, and each is replaced
        // by its default.
        QTest::newRow("bad values") << QStringLiteral("[webrequests]\nenabled=yes\nport=99999\nmax_connections=0\n")
                                    << QStringLiteral("0|16732|127.0.0.1|||||256") << 3;
    }
    void webRequestsSection()
    {
        QFETCH(QString, text);
        QFETCH(QString, summary);
        QFETCH(int, problems);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Zarvel_simple_a.ini"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        f.close();
        const app::Settings s = app::settings::read(path, dir.filePath(QStringLiteral("register")),
                                                    dir.filePath(QStringLiteral("journal.sqlite")));
        const webrequests::WebRequestsSettings &w = s.program.webrequests;
        // The fields are joined with "|" in the order of the summary column.
        const QString got = QStringList{w.enabled ? QStringLiteral("1") : QStringLiteral("0"), QString::number(w.port), w.bind,
                                        w.user, w.password, w.passwordSha256, w.callbackHosts.join(QLatin1Char(',')),
                                        QString::number(w.maxConnections)}
                                .join(QLatin1Char('|'));
        QCOMPARE(got, summary);
        QCOMPARE(s.messages.size(), problems);
    }

    // The keys of a real register behind the vendor's library.
    void realRegisterSection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("summary"); // backend library model port com baud ip ipport
        QTest::addColumn<int>("problems");
        // With only the backend set: no library, model 500, usb port, 115200 baud, no IP address
        // and IP port 5555.
        QTest::newRow("defaults") << QStringLiteral("[driver]\nbackend=atol\n")
                                  << QStringLiteral("atol||500|usb||115200||5555") << 0;
        // port=COM is read as com, regardless of case.
        QTest::newRow("com") << QStringLiteral("[driver]\nbackend=atol\nlibrary=C:\\ATOL\\bin\nport=COM\n"
                                               "com_file=COM3\nbaud_rate=57600\nmodel=67\n")
                             << QStringLiteral("atol|C:\\ATOL\\bin|67|com|COM3|57600||5555") << 0;
        QTest::newRow("tcpip") << QStringLiteral("[driver]\nbackend=atol\nport=tcpip\nip_address=10.0.0.5\n"
                                                 "ip_port=7778\n")
                               << QStringLiteral("atol||500|tcpip||115200|10.0.0.5|7778") << 0;
        // port=bluetooth, baud_rate=fast and ip_port=70000, which is above 65535, are three
        // problems and all fall back to the defaults.
        QTest::newRow("bad values")
            << QStringLiteral("[driver]\nbackend=atol\nport=bluetooth\nbaud_rate=fast\nip_port=70000\n")
            << QStringLiteral("atol||500|usb||115200||5555") << 3;
    }
    void realRegisterSection()
    {
        QFETCH(QString, text);
        QFETCH(QString, summary);
        QFETCH(int, problems);
        app::IniFile ini;
        ini.setText(text);
        QStringList found;
        const fiscal::DriverSettings d = app::settings::readDriver(ini, QStringLiteral("/r"), &found);
        const QStringList parts = {d.backend,   d.library,   QString::number(d.model), d.port,
                                   d.comFile,   QString::number(d.baudRate),          d.ipAddress,
                                   QString::number(d.ipPort)};
        QCOMPARE(parts.join(QLatin1Char('|')), summary);
        QCOMPARE(found.size(), problems);
    }

    void iniFileEditsInPlace()
    {
        app::IniFile ini;
        // Two sections are named a and A, and the first holds a comment and a blank line.
        ini.setText(QStringLiteral("[a]\nx=1\n;note\n\n[b]\ny=2\n[A]\nz=3\n"));
        // Section and key names match regardless of case.
        QCOMPARE(ini.value(QStringLiteral("A"), QStringLiteral("X")), QStringLiteral("1"));
        QCOMPARE(ini.value(QStringLiteral("a"), QStringLiteral("z")),
                 std::nullopt); // first section of a name
        // A value that contains "=" replaces the old one on the same line.
        ini.setValue(QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("one=1"));
        // A new key goes after the section's last key, ahead of its comment and blank line.
        ini.setValue(QStringLiteral("a"), QStringLiteral("w"), QString());
        // A new section is added at the end after a blank line, and IniFile keeps the value's
        // blanks as given.
        ini.setValue(QStringLiteral("c"), QStringLiteral("v"), QStringLiteral(" spaced "));
        QCOMPARE(ini.text(),
                 QStringLiteral("[a]\nx=one=1\nw=\n;note\n\n[b]\ny=2\n[A]\nz=3\n\n[c]\nv= spaced \n"));
        QCOMPARE(ini.value(QStringLiteral("a"), QStringLiteral("x")), QStringLiteral("one=1"));
        QCOMPARE(ini.value(QStringLiteral("c"), QStringLiteral("v")), QStringLiteral(" spaced "));
    }

    // Two files joined leave the second one's byte-order mark at the start of a line. Read with or
    // without a mark at the start of the file, that line means the same, and a value written to its
    // section reads back after the file is written and read again.
    void byteOrderMarkAtTheStartOfALine_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray bom = "\xEF\xBB\xBF";
        // One mark at the start of the file and another at the start of a later line.
        QTest::newRow("file with a mark") << bom + "\n" + bom + "[session_default]\ne_fio_cash=Петров\n";
        QTest::newRow("file without") << "\n" + bom + "[session_default]\ne_fio_cash=Петров\n";
        // Three marks before the header and one before the key.
        QTest::newRow("two marks") << bom + bom + bom + "[session_default]\n" + bom + "e_fio_cash=Петров\n";
    }
    void byteOrderMarkAtTheStartOfALine()
    {
        QFETCH(QByteArray, bytes);
        app::IniFile ini;
        // parse reads the raw bytes, marks included.
        ini.parse(bytes);
        QCOMPARE(ini.value(QStringLiteral("session_default"), QStringLiteral("e_fio_cash")),
                 QStringLiteral("Петров"));
        ini.setValue(QStringLiteral("session_default"), QStringLiteral("e_fio_cash"),
                     QStringLiteral("Иванова"));
        // After setValue the bytes hold no mark anywhere, not only at the start.
        QVERIFY(!ini.bytes().contains("\xEF\xBB\xBF"));
        app::IniFile back;
        back.parse(ini.bytes());
        // Parsing the written bytes gives the same lines, so the mark-free form stays as it is.
        QCOMPARE(back.lines(), ini.lines());
        QCOMPARE(back.value(QStringLiteral("session_default"), QStringLiteral("e_fio_cash")),
                 QStringLiteral("Иванова"));
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
