#include "app/settingsstore.h"

#include "sales/salesjournal.h"

#include "app/desk.h"
#include "app/inifile.h"
#include "core/dialogs.h"
#include "core/error.h"

#include <QDir>

#include <algorithm>

namespace zarvel::app::settings {

using receipt::ListId;

namespace {

QString badNumberText(const QString &key, const QString &value)
{
    return QStringLiteral(
               "В файле настроек значение %1=%2 не является целым числом. Оставлено значение по умолчанию.")
        .arg(key, value);
}

// Reads values by the load rules, reporting the values that are not whole numbers.
class Reader {
public:
    Reader(const IniFile &ini, Dialogs &dialogs) : m_ini(ini), m_dialogs(dialogs) {}

    std::optional<QString> raw(const QString &section, const QString &key) const
    {
        return m_ini.value(section, key);
    }

    // L-check: ticked only by "1" after trimming.
    bool check(const QString &key) const
    {
        return raw(kSession, key).value_or(QString()).trimmed() == QLatin1String("1");
    }

    // L-text: the trimmed value, nothing when blank or missing (the control stays unchanged).
    std::optional<QString> text(const QString &section, const QString &key) const
    {
        const QString v = raw(section, key).value_or(QString()).trimmed();
        return v.isEmpty() ? std::nullopt : std::optional<QString>(v);
    }

    // L-index and L-number: "0" for a missing key; nothing for a blank value or a value that is
    // not a whole number (reported).
    std::optional<int> number(const QString &section, const QString &key) const
    {
        const QString v = raw(section, key).value_or(QStringLiteral("0")).trimmed();
        if (v.isEmpty())
            return std::nullopt;
        return toInt(key, v);
    }

    // L-timer: 3000 for a missing or blank value; `design` for a value that is not a whole
    // number of milliseconds above zero (reported); a value outside the spin edit's limits is
    // brought inside them (reported).
    int timer(const QString &key, int design, SpinLimits limits) const
    {
        const QString v = raw(kSystem, key).value_or(QString()).trimmed();
        if (v.isEmpty())
            return 3000;
        const std::optional<int> n = toInt(key, v, 1);
        return n ? clamped(key, *n, limits) : design;
    }

    // A spin edit's number brought inside its limits; a value outside them is reported.
    int clamped(const QString &key, int n, SpinLimits limits) const
    {
        const int inside = std::clamp(n, limits.min, limits.max);
        if (inside != n)
            m_dialogs.showMessage(QStringLiteral("В файле настроек значение %1=%2 вне пределов от %3 до %4. "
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
        const int n = v.toInt(&ok, 10);
        if (ok && n >= minimum)
            return n;
        m_dialogs.showMessage(badNumberText(key, v.left(100)));
        return std::nullopt;
    }

    const IniFile &m_ini;
    Dialogs &m_dialogs;
};

// Reads the file for a load; an unreadable file is reported and read as empty.
IniFile readForLoad(Desk &desk)
{
    IniFile ini;
    try {
        const IniFile::ReadResult r = ini.read(desk.settingsPath());
        if (r.decodedAsLegacy) {
            QStringList lines;
            for (int n : r.legacyLines)
                lines.append(QString::number(n));
            desk.dialogs().showMessage(
                QStringLiteral(
                    "В файле настроек %1 строки %2 записаны не в UTF-8 и прочитаны как Windows-1251. "
                    "Проверьте эти значения: при записи настроек значения полей будут сохранены "
                    "в UTF-8 так, как они показаны; остальные строки останутся как были.")
                    .arg(QDir::toNativeSeparators(desk.settingsPath()), lines.join(QStringLiteral(", "))));
        }
    } catch (const Error &e) {
        desk.dialogs().showMessage(e.message());
        ini.setText(QString());
    }
    return ini;
}

// The texts a command writes must not be able to add lines to the file.
void requireStorable(const QList<std::pair<QString, QString>> &texts)
{
    for (const auto &[key, value] : texts) {
        if (!IniFile::isStorable(value))
            throw Error(QStringLiteral("Настройки не записаны: в поле %1 есть перевод строки. "
                                       "Уберите его и запишите снова.")
                            .arg(key));
    }
}

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// [marking]: how long the check of one marking code may take under FFD 1.2 (seconds, 1 to 3600)
// and whether a code that could not be checked may be sold (0 or 1).
void readMarking(const IniFile &ini, Desk &desk, QStringList *problems)
{
    const QString section = QStringLiteral("marking");
    const QString timeout = ini.value(section, QStringLiteral("check_timeout_s")).value_or(QString()).trimmed();
    desk.markingCheckTimeoutS = 60;
    if (!timeout.isEmpty()) {
        bool ok = false;
        const int n = timeout.toInt(&ok, 10);
        if (ok && n >= 1 && n <= 3600)
            desk.markingCheckTimeoutS = n;
        else
            problems->append(
                QStringLiteral("Настройка [marking] check_timeout_s=%1 не число секунд от 1 до 3600: берем 60").arg(timeout));
    }
    const QString offline = ini.value(section, QStringLiteral("allow_offline")).value_or(QString()).trimmed();
    desk.markingAllowOffline = false;
    if (offline == QLatin1String("1"))
        desk.markingAllowOffline = true;
    else if (!offline.isEmpty() && offline != QLatin1String("0"))
        problems->append(QStringLiteral("Настройка [marking] allow_offline=%1 не 0 и не 1: берем 0").arg(offline));
}

// [api]: the local HTTP API (enabled 0 or 1, port, bind address, token) and [shift] auto_z (0 or
// 1). The token is read as it stands and never written back or shown.
void readApi(const IniFile &ini, Desk &desk, QStringList *problems)
{
    const auto flag = [&](const QString &section, const QString &key) {
        const QString text = ini.value(section, key).value_or(QString()).trimmed();
        if (!text.isEmpty() && text != QLatin1String("0") && text != QLatin1String("1"))
            problems->append(QStringLiteral("Настройка [%1] %2=%3 не 0 и не 1: берем 0").arg(section, key, text));
        return text == QLatin1String("1");
    };
    const QString section = QStringLiteral("api");
    desk.apiSettings = api::ApiSettings();
    desk.apiSettings.enabled = flag(section, QStringLiteral("enabled"));
    const QString port = ini.value(section, QStringLiteral("port")).value_or(QString()).trimmed();
    if (!port.isEmpty()) {
        bool ok = false;
        const int n = port.toInt(&ok, 10);
        if (ok && n >= 1 && n <= 65535)
            desk.apiSettings.port = n;
        else
            problems->append(QStringLiteral("Настройка [api] port=%1 не номер порта от 1 до 65535: берем 8733").arg(port));
    }
    const QString bind = ini.value(section, QStringLiteral("bind")).value_or(QString()).trimmed();
    if (!bind.isEmpty())
        desk.apiSettings.bind = bind;
    desk.apiSettings.token = ini.value(section, QStringLiteral("token")).value_or(QString()).trimmed();
    desk.apiSettings.tokenSha256 = ini.value(section, QStringLiteral("token_sha256")).value_or(QString()).trimmed();
    desk.shiftAutoZ = flag(QStringLiteral("shift"), QStringLiteral("auto_z"));
}

} // namespace

fiscal::DriverSettings readDriver(const IniFile &ini, const QString &defaultEmulatorDir,
                                  QStringList *problems)
{
    fiscal::DriverSettings d;
    const auto text = [&](const QString &key) {
        return ini.value(kDriver, key).value_or(QString()).trimmed();
    };

    const QString backend = text(QStringLiteral("backend"));
    if (backend == QLatin1String("atol"))
        d.backend = backend;
    else if (!backend.isEmpty() && backend != QLatin1String("emulator"))
        problems->append(
            QStringLiteral("В файле настроек [driver] backend=%1: такой ККМ нет, используется emulator.")
                .arg(backend.left(100)));

    const QString dir = text(QStringLiteral("emulator_dir"));
    d.emulatorDir = dir.isEmpty() ? defaultEmulatorDir : dir;

    // The passwords themselves are never quoted in a message.
    const auto password = [&](const QString &key, int fallback) {
        const QString v = text(key);
        if (v.isEmpty())
            return fallback;
        bool ok = false;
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
        if (ok && n >= min && n <= max)
            return n;
        problems->append(QStringLiteral("В файле настроек [driver] значение %1=%2 не подходит. "
                                        "Оставлено значение по умолчанию %3.")
                             .arg(key, v.left(40), QString::number(fallback)));
        return fallback;
    };
    d.model = number(QStringLiteral("model"), d.model, 0, 65535);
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

void load(Desk &desk)
{
    const IniFile ini = readForLoad(desk);
    const Reader r(ini, desk.dialogs());
    receipt::ReceiptForm &form = desk.receipt();

    // [system]
    const std::optional<QString> delimitter = r.raw(kSystem, QStringLiteral("delimitter"));
    if (!delimitter)
        form.setE_delimitter(QStringLiteral(","));
    else
        form.setE_delimitter(delimitter->trimmed().isEmpty() ? QString() : *delimitter);
    desk.setSe_timer(r.timer(QStringLiteral("se_timer"), desk.se_timer(), kSeTimerLimits));
    desk.setSe_timer_delay(
        r.timer(QStringLiteral("se_timer_delay"), desk.se_timer_delay(), kSeTimerDelayLimits));
    desk.setSe_timer_delay1(
        r.timer(QStringLiteral("se_timer_delay1"), desk.se_timer_delay1(), kSeTimerDelayLimits));
    desk.applyTimerIntervals();
    if (auto v = r.text(kSystem, QStringLiteral("e_dir_in")))
        desk.setE_dir_in(*v);
    if (auto v = r.text(kSystem, QStringLiteral("e_dir_archive")))
        desk.setE_dir_archive(*v);

    // [session_default], in the order of loading
    form.loadChbx(QStringLiteral("chbx_mark"), r.check(QStringLiteral("chbx_mark")));
    desk.setChbx_test(r.check(QStringLiteral("chbx_test")));
    desk.setChbx_rmk_atol(r.check(QStringLiteral("chbx_rmk_atol")));
    desk.chbx_rmk_atolClick(); // label, hint, RmkDbFolder and the report page follow the loaded state
    form.loadChbx(QStringLiteral("chbx_nds"), r.check(QStringLiteral("chbx_nds")));
    desk.setChbx_auto(r.check(QStringLiteral("chbx_auto")));
    desk.setChbx_protokol(r.check(QStringLiteral("chbx_protokol")));
    desk.setChbx_otladka(r.check(QStringLiteral("chbx_otladka")));
    desk.setChbx_show_opt(r.check(QStringLiteral("chbx_show_opt")));
    desk.setChbx_pauto(r.check(QStringLiteral("chbx_pauto")));
    desk.setChbx_movefile(r.check(QStringLiteral("chbx_movefile")));
    desk.setChbx_email(r.check(QStringLiteral("chbx_email")));
    desk.setE_mail(r.raw(kSession, QStringLiteral("e_mail_text")).value_or(QString()).trimmed());
    if (desk.chbx_email())
        desk.setE_mailVisible(true);
    const bool sno = r.check(QStringLiteral("chbx_sno"));
    form.loadChbx(QStringLiteral("chbx_sno"), sno);
    if (!sno)
        form.setListIndex(ListId::cb_sno, 0);
    form.chbx_snoChange();
    if (auto v = r.number(kSession, QStringLiteral("cb_predmet")))
        form.setListIndex(ListId::cb_predmet, *v);
    if (auto v = r.text(kSession, QStringLiteral("e_fio_cash")))
        desk.setE_fio_cash(*v);
    if (auto v = r.text(kSession, QStringLiteral("e_inn_cash")))
        desk.setE_inn_cash(*v);
    if (auto v = r.text(kSession, QStringLiteral("e_cash_report_title")))
        desk.setE_cash_report_title(*v);
    if (auto v = r.text(kSession, QStringLiteral("e_cash_report_file")))
        desk.setE_cash_report_file(*v);
    if (auto v = r.number(kSession, QStringLiteral("rg1")))
        desk.setRg1(*v);
    if (auto v = r.number(kSession, QStringLiteral("se_otdel")))
        form.setSe_otdel(r.clamped(QStringLiteral("se_otdel"), *v, kSeOtdelLimits));
    if (auto v = r.number(kSession, QStringLiteral("cb_nds")))
        form.setListIndex(ListId::cb_nds, *v);
    if (auto v = r.number(kSession, QStringLiteral("cb_sno")))
        form.setListIndex(ListId::cb_sno, *v);
    if (auto v = r.number(kSession, QStringLiteral("cb_type_raschet")))
        form.setListIndex(ListId::cb_type_raschet, *v);
    if (auto v = r.number(kSession, QStringLiteral("cb_type_check")))
        form.setListIndex(ListId::cb_type_check, *v);
    form.loadChbx(QStringLiteral("chbx_mark"), r.check(QStringLiteral("chbx_mark")));
    form.chbx_markChange();

    // [driver]
    QStringList problems;
    desk.driverSettings = readDriver(ini, Desk::defaultEmulatorDir(), &problems);
    // [journal]: the journal of sales, by default next to the emulator's folder.
    const QString journal = ini.value(kJournal, QStringLiteral("path")).value_or(QString()).trimmed();
    desk.journalPath = journal.isEmpty() ? sales::SalesJournal::defaultPath() : journal;
    // [queue]: the longest pause between tries of a waiting sale, and how long the closing checks
    // go on with nobody at the screen (seconds; whole numbers from 1 to 3600).
    auto seconds = [&](const QString &key, int fallback) {
        const QString text = ini.value(QStringLiteral("queue"), key).value_or(QString()).trimmed();
        if (text.isEmpty())
            return fallback;
        bool ok = false;
        const int n = text.toInt(&ok, 10);
        if (!ok || n < 1 || n > 3600) {
            problems.append(QStringLiteral("Настройка [queue] %1=%2 не число секунд от 1 до 3600: берем %3")
                                .arg(key, text)
                                .arg(fallback));
            return fallback;
        }
        return n;
    };
    desk.queueRetryMaxS = seconds(QStringLiteral("retry_max_s"), 60);
    desk.queueCheckLimitS = seconds(QStringLiteral("check_limit_s"), 60);
    // [exchange]: when a file of the exchange folder is complete, and where results go.
    auto whole = [&](const QString &key, int fallback, int low, int high) {
        const QString text = ini.value(QStringLiteral("exchange"), key).value_or(QString()).trimmed();
        if (text.isEmpty())
            return fallback;
        bool ok = false;
        const int n = text.toInt(&ok, 10);
        if (!ok || n < low || n > high) {
            problems.append(QStringLiteral("Настройка [exchange] %1=%2 не целое число от %3 до %4: берем %5")
                                .arg(key, text)
                                .arg(low)
                                .arg(high)
                                .arg(fallback));
            return fallback;
        }
        return n;
    };
    desk.exchangeSettleMs = whole(QStringLiteral("settle_ms"), 1000, 0, 60000);
    desk.exchangeSettleMaxS = whole(QStringLiteral("settle_max_s"), 60, 1, 86400);
    desk.exchangeResultsDir = ini.value(QStringLiteral("exchange"), QStringLiteral("results")).value_or(QString()).trimmed();
    readMarking(ini, desk, &problems);
    readApi(ini, desk, &problems);
    // [rmk] open_wait_min: how long a receipt open at the workstation holds the later ones
    // (minutes; whole numbers from 0 to 1440).
    {
        const QString text = ini.value(QStringLiteral("rmk"), QStringLiteral("open_wait_min")).value_or(QString()).trimmed();
        desk.rmkOpenWaitMin = 30;
        if (!text.isEmpty()) {
            bool ok = false;
            const int n = text.toInt(&ok, 10);
            if (ok && n >= 0 && n <= 1440)
                desk.rmkOpenWaitMin = n;
            else
                problems.append(
                    QStringLiteral("Настройка [rmk] open_wait_min=%1 не число минут от 0 до 1440: берем 30").arg(text));
        }
    }
    for (const QString &p : problems)
        desk.dialogs().showMessage(p);
}

void saveOptions(Desk &desk)
{
    const receipt::ReceiptForm &form = desk.receipt();
    const QString delimitter = form.E_delimitter().trimmed();
    const QString dirIn = desk.e_dir_in().trimmed();
    const QString dirArchive = desk.e_dir_archive().trimmed();
    const QString fio = desk.e_fio_cash().trimmed();
    const QString inn = desk.e_inn_cash().trimmed();
    requireStorable({{QStringLiteral("E_delimitter"), delimitter},
                     {QStringLiteral("e_dir_in"), dirIn},
                     {QStringLiteral("e_dir_archive"), dirArchive},
                     {QStringLiteral("e_mail"), desk.e_mail()},
                     {QStringLiteral("e_fio_cash"), fio},
                     {QStringLiteral("e_inn_cash"), inn}});

    IniFile ini;
    ini.read(desk.settingsPath());

    ini.setValue(kSystem, QStringLiteral("delimitter"), delimitter);
    ini.setValue(kSystem, QStringLiteral("se_timer"), QString::number(desk.se_timer()));
    ini.setValue(kSystem, QStringLiteral("se_timer_delay"), QString::number(desk.se_timer_delay()));
    ini.setValue(kSystem, QStringLiteral("se_timer_delay1"), QString::number(desk.se_timer_delay1()));
    desk.applyTimerIntervals();
    ini.setValue(kSystem, QStringLiteral("e_dir_in"), dirIn);
    ini.setValue(kSystem, QStringLiteral("e_dir_archive"), dirArchive);

    const std::pair<const char *, bool> checks[] = {
        {"chbx_test", desk.chbx_test()},         {"chbx_mark", form.chbx_mark()},
        {"chbx_rmk_atol", desk.chbx_rmk_atol()}, {"chbx_nds", form.chbx_nds()},
        {"chbx_auto", desk.chbx_auto()},         {"chbx_protokol", desk.chbx_protokol()},
        {"chbx_otladka", desk.chbx_otladka()},   {"chbx_sno", form.chbx_sno()},
        {"chbx_movefile", desk.chbx_movefile()}, {"chbx_show_opt", desk.chbx_show_opt()},
        {"chbx_pauto", desk.chbx_pauto()},       {"chbx_email", desk.chbx_email()},
    };
    for (const auto &[key, on] : checks)
        ini.setValue(kSession, QString::fromLatin1(key), flag(on));

    ini.setValue(kSession, QStringLiteral("e_mail_text"), desk.e_mail());
    desk.setE_mailVisible(desk.chbx_email());

    ini.setValue(kSession, QStringLiteral("cb_predmet"), QString::number(form.cb_predmet().itemIndex()));
    ini.setValue(kSession, QStringLiteral("rg1"), QString::number(desk.rg1()));
    ini.setValue(kSession, QStringLiteral("se_otdel"), QString::number(form.se_otdel()));
    ini.setValue(kSession, QStringLiteral("cb_nds"), QString::number(form.cb_nds().itemIndex()));
    ini.setValue(kSession, QStringLiteral("cb_sno"), QString::number(form.cb_sno().itemIndex()));
    ini.setValue(kSession, QStringLiteral("cb_type_raschet"),
                 QString::number(form.cb_type_raschet().itemIndex()));
    ini.setValue(kSession, QStringLiteral("cb_type_check"),
                 QString::number(form.cb_type_check().itemIndex()));
    ini.setValue(kSession, QStringLiteral("e_fio_cash"), fio);
    ini.setValue(kSession, QStringLiteral("e_inn_cash"), inn);

    ini.write(desk.settingsPath());
}

void saveCashReport(Desk &desk)
{
    const QString title = desk.e_cash_report_title().trimmed();
    const QString file = desk.e_cash_report_file().trimmed();
    requireStorable(
        {{QStringLiteral("e_cash_report_title"), title}, {QStringLiteral("e_cash_report_file"), file}});
    IniFile ini;
    ini.read(desk.settingsPath());
    ini.setValue(kSession, QStringLiteral("e_cash_report_title"), title);
    ini.setValue(kSession, QStringLiteral("e_cash_report_file"), file);
    ini.write(desk.settingsPath());
}

} // namespace zarvel::app::settings
