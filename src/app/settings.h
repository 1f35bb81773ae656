#pragma once

#include "api/apiserver.h"
#include "webrequests/webrequestsserver.h"
#include "fiscal/driversettings.h"
#include "health/healthsettings.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace zarvel::app {

// The values the settings file gives the window's controls at start, by the load rules: a value
// that is absent (nullopt) leaves the control as it is.
struct ControlSettings {
    // [system]
    QString delimitter = QStringLiteral(","); // missing: ","; blank: empty (the system's separator)
    std::optional<int> se_timer;              // nullopt: the control keeps its design value
    std::optional<int> se_timer_delay;
    std::optional<int> se_timer_delay1;
    std::optional<QString> e_dir_in;
    std::optional<QString> e_dir_archive;
    // [session_default]: the check boxes, ticked only by "1"
    bool chbx_mark = false;
    bool chbx_test = false;
    bool chbx_rmk_atol = false;
    bool chbx_nds = false;
    bool chbx_auto = false;
    bool chbx_protokol = false;
    bool chbx_otladka = false;
    bool chbx_show_opt = false;
    bool chbx_pauto = false;
    bool chbx_movefile = false;
    bool chbx_email = false;
    bool chbx_sno = false;
    QString e_mail_text;
    // list positions and numbers: "0" for a missing key, nothing for a blank or bad value
    std::optional<int> cb_predmet;
    std::optional<int> rg1;
    std::optional<int> se_otdel; // already inside its limits
    std::optional<int> cb_nds;
    std::optional<int> cb_sno;
    std::optional<int> cb_type_raschet;
    std::optional<int> cb_type_check;
    std::optional<QString> e_fio_cash;
    std::optional<QString> e_inn_cash;
    std::optional<QString> e_cash_report_title;
    std::optional<QString> e_cash_report_file;
};

// The program's own sections, edited by hand and never written by the program.
struct ProgramSettings {
    // [driver]: which register the program talks to.
    fiscal::DriverSettings driver;
    // [journal] path=: the journal of sales (by default "journal.sqlite" next to the emulator's
    // default folder).
    QString journalPath;
    // [queue] retry_max_s= and check_limit_s= (seconds).
    int queueRetryMaxS = 60;
    int queueCheckLimitS = 60;
    // [exchange] settle_ms= (a file is taken once unchanged this long), settle_max_s= (one message
    // for a file still changing after it), results= (folder of "<file>.result.json").
    int exchangeSettleMs = 1000;
    int exchangeSettleMaxS = 60;
    QString exchangeResultsDir;
    // [marking] check_timeout_s= (seconds) and allow_offline= (0 or 1): the check of marked goods
    // at a register working by FFD 1.2.
    int markingCheckTimeoutS = 60;
    bool markingAllowOffline = false;
    // [rmk] open_wait_min=: how long a receipt open at the workstation holds the later ones.
    int rmkOpenWaitMin = 30;
    // [api]: the local HTTP API for selling programs (enabled, port, bind, token).
    api::ApiSettings api;
    // [webrequests]: the listener of the register vendor's Web Requests protocol (enabled, port,
    // bind, user, password_sha256 or password, callback_hosts, the caps on connections).
    webrequests::WebRequestsSettings webrequests;
    // [protocol] max_lines= (lines each protocol keeps in memory), file= (the whole protocol is
    // also appended to this file), file_max_kb= (its size before the next file), files= (older
    // files kept).
    int protocolMaxLines = 5000;
    QString protocolFile;
    int protocolFileMaxKb = 10240;
    int protocolFiles = 5;
    // [shift] auto_z=: a shift over 24 hours is closed with the Z report before the next sale of
    // the exchange folder, the cashier database or the API.
    bool shiftAutoZ = false;
    // [health]: the thresholds of the health checks and warnings, and how often the register's
    // state is read between the queue's passes.
    health::HealthSettings health;
};

// The settings file as read: the controls' values, the program's sections, and the messages for
// the cashier about what could not be taken as it stands, in the order of the file's keys.
struct Settings {
    ControlSettings controls;
    ProgramSettings program;
    QStringList messages;
};

// What "Записать настройки" writes: the controls' values as the window shows them.
struct SavedOptions {
    QString delimitter;
    int se_timer = 0;
    int se_timer_delay = 0;
    int se_timer_delay1 = 0;
    QString e_dir_in;
    QString e_dir_archive;
    QList<std::pair<QString, bool>> checks; // check box name, ticked
    QString e_mail_text;
    int cb_predmet = 0;
    int rg1 = 0;
    int se_otdel = 0;
    int cb_nds = 0;
    int cb_sno = 0;
    int cb_type_raschet = 0;
    int cb_type_check = 0;
    QString e_fio_cash;
    QString e_inn_cash;
};

} // namespace zarvel::app
