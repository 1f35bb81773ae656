#include "app/desk.h"
#include "core/clock.h"
#include "core/virtualscheduler.h"
#include "fiscal/registeremulator.h"
#include "gui/mainwindow.h"
#include "support/recordingdialogs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace zarvel;

namespace {

// Recording dialogs that read the real clipboard.
class ClipboardDialogs : public test::RecordingDialogs {
public:
    bool useRealClipboard = false;
    QString clipboardText() override
    {
        return useRealClipboard ? QGuiApplication::clipboard()->text() : RecordingDialogs::clipboardText();
    }
};

// A window over a desk in a temporary working folder, on virtual time.
struct Fixture {
    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2021, 3, 15), QTime(14, 5, 9, 123))};
    VirtualScheduler scheduler{clock};
    ClipboardDialogs dialogs;
    std::unique_ptr<app::Desk> desk;
    std::unique_ptr<gui::MainWindow> window;

    QString iniPath() const { return dir.filePath(QStringLiteral("Zarvel_simple_a.ini")); }

    gui::MainWindow &build()
    {
        window.reset();
        desk.reset();
        desk =
            std::make_unique<app::Desk>(dialogs, clock, scheduler, iniPath(), dir.path(), QLatin1Char(','));
        desk->setDefaultJournalPath(dir.filePath(QStringLiteral("journal.sqlite")));
        window = std::make_unique<gui::MainWindow>(*desk);
        return *window;
    }
    gui::MainWindow &start(const QStringList &arguments = {}, bool tray = false)
    {
        build();
        window->setTrayAvailable(tray);
        desk->MyInit(arguments);
        window->showAtStart();
        QCoreApplication::processEvents();
        return *window;
    }
    void writeIni(const QByteArray &bytes) const
    {
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    template <typename T> T *get(const char *name) const
    {
        T *w = window->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qWarning("no control %s", name);
        return w;
    }
    QTabWidget *pages() const { return get<QTabWidget>("PageControl1"); }
    bool tabVisible(const char *name) const
    {
        return pages()->isTabVisible(pages()->indexOf(get<QWidget>(name)));
    }
    QString text(const char *name) const { return get<QWidget>(name)->property("text").toString(); }
};

void settle(QWidget &w)
{
    QCoreApplication::processEvents();
    if (w.layout())
        w.layout()->activate();
    QCoreApplication::processEvents();
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // Standard paths point into a test folder, never at the user's own data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QGuiApplication::clipboard()->clear(); }

    void designStateBeforeSettings()
    {
        Fixture f;
        gui::MainWindow &w = f.build();
        QCOMPARE(w.windowTitle(), QStringLiteral("Zarvel7QX_simple_32a_") + QStringLiteral(ZARVEL_VERSION));
        QCOMPARE(w.objectName(), QStringLiteral("TForm1"));
        QVERIFY(f.get<QCheckBox>("chbx_nds")->isChecked());
        QVERIFY(f.get<QCheckBox>("chbx_show_opt")->isChecked());
        QVERIFY(!f.get<QGroupBox>("GroupBox2")->isHidden());
        QCOMPARE(f.pages()->currentWidget(), f.get<QWidget>("TabSheet1"));
        for (const char *page : {"TabSheet2", "TabSheet3", "TabSheet4", "TabSheet5"})
            QVERIFY2(!f.tabVisible(page), page);
        QVERIFY(f.get<QLineEdit>("e_log")->isHidden());
        QVERIFY(f.get<QLineEdit>("e_mail")->isHidden());
        QCOMPARE(f.text("e_tovar"), QStringLiteral("клипса"));
        QCOMPARE(f.text("e_numberoper"), QStringLiteral("10000000"));
        QCOMPARE(f.text("E_delimitter"), QStringLiteral("  ,"));
        QCOMPARE(f.get<QComboBox>("cb_type_check")->currentText(), QStringLiteral("1-Чек прихода"));
        QCOMPARE(f.get<QComboBox>("cb_sno")->currentText(), QStringLiteral("0 - По умолчанию"));
        QCOMPARE(f.get<QComboBox>("cb_type_raschet")->currentText(), QStringLiteral("4 - Полный расчет"));
        QCOMPARE(f.get<QComboBox>("cb_predmet")->currentText(), QStringLiteral("1 - Товар"));
        QCOMPARE(f.get<QSpinBox>("se_otdel")->value(), 1);
        QCOMPARE(f.get<QSpinBox>("se_timer")->value(), 3000);
        QVERIFY(f.get<QRadioButton>("rg1_0")->isChecked());
        QTableView *grid = f.get<QTableView>("vrtgrd1");
        QCOMPARE(grid->model()->rowCount(), 0);
        QCOMPARE(grid->model()->columnCount(), 10);
        QCOMPARE(grid->model()->headerData(9, Qt::Horizontal).toString(), QStringLiteral("Сумма с НДС"));
    }

    // Without a settings file every box is unticked and every list on its first entry.
    void firstStartWithoutSettingsFile()
    {
        Fixture f;
        gui::MainWindow &w = f.start();
        QVERIFY(w.isVisible());
        QVERIFY(f.dialogs.shown.isEmpty());
        for (const char *box :
             {"chbx_nds", "chbx_show_opt", "chbx_mark", "chbx_sno", "chbx_rmk_atol", "chbx_protokol",
              "chbx_auto", "chbx_pauto", "chbx_movefile", "chbx_email", "chbx_otladka", "chbx_test"})
            QVERIFY2(!f.get<QCheckBox>(box)->isChecked(), box);
        QVERIFY(f.get<QGroupBox>("GroupBox2")->isHidden());
        QCOMPARE(f.get<QComboBox>("cb_predmet")->currentText(), QStringLiteral("0 - Без типа"));
        QCOMPARE(f.get<QComboBox>("cb_nds")->currentText(), QStringLiteral("0 - По отделу"));
        QCOMPARE(f.get<QComboBox>("cb_sno")->currentText(), QStringLiteral("1 - Общая"));
        QVERIFY(!f.get<QComboBox>("cb_sno")->isEnabled());
        QCOMPARE(f.get<QComboBox>("cb_type_raschet")->currentText(), QStringLiteral("0 - Нет"));
        QCOMPARE(f.get<QComboBox>("cb_type_check")->currentText(), QStringLiteral("1 - Чек прихода"));
        QCOMPARE(f.get<QSpinBox>("se_otdel")->value(), 0);
        QVERIFY(f.get<QRadioButton>("rg1_0")->isChecked());
        QCOMPARE(f.text("E_delimitter"), QStringLiteral(","));
        QVERIFY(!f.get<QLineEdit>("e_mark")->isEnabled());
        QCOMPARE(f.text("e_cash_report_title"), QStringLiteral("Отчет РМК по кассе, магазин Тевра"));
    }

    // Every control of the window by its name, with its caption and hint.
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        const auto row = [](const char *name, const char *caption, const char *hint = "") {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(caption)
                                << QString::fromUtf8(hint);
        };
        row("btn_saveoptions", "Записать настройки", "Записать значения по умолчанию");
        row("chbx_protokol", "Вести протокол ", "Используется при отладке программы");
        row("chbx_mark", "Перерабатывать штрих код маркировки", "Форматирование щтрих кода в массив ");
        row("chbx_nds", "НДС", "При настроенной работе с НДС");
        row("chbx_sno", "СНО", "При нескольких зарегистрированных в налоговой СНО");
        row("chbx_rmk_atol", "РМК АТОЛ", "Использовать для РМК АТОЛ");
        row("Label19", "Папка обмена");
        row("btn5", "Свести кассу (X-отчет)");
        row("btn4", "Закрыть  смену (Z-отчет)");
        row("btn6", "Продолжить печать чека");
        row("Button3", "Последний документ");
        row("btn7", "Отчет по кассирам");
        row("Button4", "Отчет по секциям ");
        row("Button5", "Не отправлено", "Печать информации о неотправленных документах");
        row("btn_cash_in", "Внесение", "Внести наличные в кассу (сумма спрашивается)");
        row("btn_cash_out", "Выплата", "Выдать наличные из кассы (сумма спрашивается)");
        row("btn_add_to_check", "В чек", "Ручной ввод товара в таблицу чека");
        row("btn_clear_check", "Очистить чек", "Очистить таблицу чека");
        row("e_itogo", "0", "Сумма итого");
        row("e_sum_plusnds", "0", "Полная сумма");
        row("e_sumnds", "0", "в т.ч. НДС");
        row("e_sum_avans", "0");
        row("e_sum_beznal", "0");
        row("e_sumclient", "0");
        row("btn_loaddata", "Закачать  в чек");
        row("btn_loaddata1", "В чек по номеру", "Закачать  в чек по номеру документа");
        row("btn_print_check", "Пробить чек ККМ");
        row("chbx_show_opt", "Настройки");
        row("chbx_pauto", "Полуавтомат");
        row("chbx_movefile", "Перемещать");
        row("chbx_auto", "автомат");
        row("chbx_email", "e-mail");
        row("chbx_otladka", "Отладка ККМ", "Каждый шаг печати с выводом сообщения");
        row("SpeedButton1", "Мануал", "Вызов инструкции (manual.pdf)");
        row("btn_del", "Удаление файла");
        row("e_quantity", "1");
        row("e_price", "1");
        row("e_mark", "", "Вводится сформированное значение ");
        row("se_timer", "3000", "Периодичность проверки нового чека");
        row("se_timer_delay", "3000", "Задержка перед распечаткой чека");
        row("se_timer_delay1", "3000", "Задержка на распечатку чека");
        row("BitBtn3", "Сохранить в файл");
        row("BitBtn5", "Сохранить в файл");
        row("chbx_test", "Тестовый режим (без ККМ)", "Отключение печати");
        row("Edit1", "Заголовок не фиск.документа");
        row("btn_make_nonfiscdoc", "Создать таблицу нефискального документа");
        row("Button6", "Печать (ручная) не фискального документа",
            "Печать не фискального документа с перечнем товаров из чека");
        row("btn_get_last_posnum", "Определить последний номер чека");
        row("btn_addlastnumpos", "Добавить последний");
        row("btn_addlastnumpos1", "Добавить");
        row("btn_filtre", "Фильтровать по номеру чека");
        row("btn_filtre2", "Фильтровать по коду товара");
        row("btn_test2", "Test2");
        row("e_testcheck", "", "Тест автозагрузки по номеру чека");
        row("btn_calc_cash", "Рассчитать");
        row("BitBtn6", "", "Записать в настройки");
        row("BitBtn7", "В файл - отчет", "Сохранение в csv - файл для Excel");
        row("L_taim", "Минуточку, мы считаем ....");
        row("e_cash_report_file", "Тевра_кассовый отчет_");
        row("btn_sale_print_now", "Печатать сейчас",
            "Ждущий чек — попробовать ККМ сейчас; не напечатанный — поставить в очередь снова");
        row("btn_sale_mark_printed", "Отметить напечатанным",
            "Чек уже есть в ККМ: укажите номер документа, программа сверит его с чеком");
        row("btn_sale_drop", "Снять с очереди", "Чек не будет напечатан");
        row("btn_queue_retry", "Печатать сейчас", "Попробовать ККМ сейчас");
        for (const char *name :
             {"e_dir_in",   "e_dir_archive", "BitBtn1",     "BitBtn2",     "e_fio_cash", "e_inn_cash",
              "e_numcheck", "e_mail",        "e_log",       "Btn_to_try",  "mmo1",       "mmo2",
              "vrtgrd2",    "vrtgrd3",       "lst_files",   "lst_posnum",  "DBGrid1",    "sg1",
              "sg2",        "Memo1",         "Memo3",       "Memo4",       "E_posnum",   "E_warecode",
              "E_warename", "e_lastposnum",  "e_numcheck2", "e_numcheck3", "DateEdit2",  "DateEdit3",
              "cb_sposob",  "GroupBox8",     "GroupBox1",   "cb_lst_files_filter", "L_queue",
              "L_health"})
            QTest::newRow(name) << QString::fromLatin1(name) << QString() << QString();
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        Fixture f;
        gui::MainWindow &w = f.build();
        QObject *control = w.findChild<QObject *>(name);
        QVERIFY2(control, qPrintable(name));
        if (!caption.isEmpty()) {
            const QVariant text = control->property("text");
            QCOMPARE(text.isValid() ? text.toString() : control->property("title").toString(), caption);
        }
        if (!hint.isEmpty())
            QCOMPARE(control->property("toolTip").toString(), hint);
    }

    // Unticking "Настройки": the parameter group moves up, the window shrinks, the receipt table
    // keeps the window's width. Ticking it again restores the layout.
    void settingsBlockShowsAndHides()
    {
        Fixture f;
        f.writeIni("[session_default]\nchbx_show_opt=1\nchbx_nds=1\n");
        gui::MainWindow &w = f.start();
        settle(w);
        auto *params = f.get<QGroupBox>("GroupBox9");
        auto *grid = f.get<QTableView>("vrtgrd1");
        const QSize before = w.size();
        const int paramsTop = params->mapTo(&w, QPoint()).y();
        const int gridWidth = grid->width();
        QVERIFY(gridWidth >= before.width() - 20);

        f.get<QCheckBox>("chbx_show_opt")->click();
        settle(w);
        QVERIFY(f.get<QGroupBox>("GroupBox2")->isHidden());
        QVERIFY(params->mapTo(&w, QPoint()).y() < paramsTop - 50);
        QVERIFY(w.height() < before.height() - 50);
        QCOMPARE(w.width(), before.width());
        QCOMPARE(grid->width(), gridWidth);

        f.get<QCheckBox>("chbx_show_opt")->click();
        settle(w);
        QCOMPARE(w.size(), before);
        QCOMPARE(params->mapTo(&w, QPoint()).y(), paramsTop);
    }

    // The receipt table's columns fit the table: every caption whole (as a highlighted caption is
    // drawn, in bold) and no empty room on the right, with the window at its size (its width is
    // fixed, so the same on a 1280-pixel screen as on any other). Only a name wider than the table
    // makes it scroll.
    void receiptColumnsFit_data()
    {
        QTest::addColumn<QString>("pasted"); // rows pasted with "Вставить из Excel"
        QTest::addColumn<bool>("tall");    // the table scrolls down
        QTest::addColumn<bool>("scrolls"); // the table scrolls sideways
        const QString shortRow = QStringLiteral("Хлеб\t1\t10\t\t\t\r\n");
        QTest::newRow("empty, at start") << QString() << false << false;
        QTest::newRow("one short row") << shortRow << false << false;
        QTest::newRow("more rows than the table shows") << shortRow.repeated(40) << true << false;
        QTest::newRow("a name wider than the table")
            << QStringLiteral("Кабель USB-C ").repeated(40) + QStringLiteral("\t1\t10\t\t\t\r\n") << false
            << true;
    }
    void receiptColumnsFit()
    {
        QFETCH(QString, pasted);
        QFETCH(bool, tall);
        QFETCH(bool, scrolls);
        Fixture f;
        f.writeIni("[session_default]\nchbx_show_opt=1\ncb_predmet=1\ncb_nds=4\nchbx_nds=1\n");
        gui::MainWindow &w = f.start();
        settle(w);
        QCOMPARE(w.width(), gui::MainWindow::kClientWidth);
        auto *grid = f.get<QTableView>("vrtgrd1");
        if (!pasted.isEmpty()) {
            f.dialogs.clipboard = pasted;
            f.get<QAction>("MenuItem1")->trigger();
            settle(w);
        }
        QVERIFY(f.dialogs.shown.isEmpty());
        QCOMPARE(grid->verticalScrollBar()->isVisible(), tall);

        const QHeaderView *header = grid->horizontalHeader();
        QFont bold = header->font();
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        int total = 0;
        for (int c = 0; c < header->count(); ++c) {
            const QString caption = grid->model()->headerData(c, Qt::Horizontal).toString();
            const int needed = metrics.horizontalAdvance(caption) + 2 * margin;
            const QString why =
                QStringLiteral("\"%1\": %2 wide, needs %3").arg(caption).arg(header->sectionSize(c)).arg(needed);
            QVERIFY2(header->sectionSize(c) >= needed, qPrintable(why));
            total += header->sectionSize(c);
        }
        const int room = grid->viewport()->width();
        QVERIFY2(total >= room, qPrintable(QStringLiteral("columns %1 of %2").arg(total).arg(room)));
        QCOMPARE(grid->horizontalScrollBar()->isVisible(), scrolls);
    }

    // The window opens centred with a client area of 1049 x 703.
    void windowOpensAtItsSizeCentred()
    {
        Fixture f;
        f.writeIni("[session_default]\nchbx_show_opt=1\n");
        gui::MainWindow &w = f.start();
        settle(w);
        QCOMPARE(w.size(), QSize(1049, 703));
        const QPoint offset = w.geometry().center() - w.screen()->availableGeometry().center();
        // Within the width of a window frame.
        QVERIFY2(offset.manhattanLength() <= 8,
                 qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    }

    void protocolPagesShowAndHide()
    {
        Fixture f;
        f.start();
        f.get<QCheckBox>("chbx_protokol")->click();
        QVERIFY(f.tabVisible("TabSheet2") && f.tabVisible("TabSheet3") && f.tabVisible("TabSheet4"));
        QVERIFY(!f.get<QLineEdit>("e_log")->isHidden());
        f.desk->guarded([&] { f.desk->writelog(QStringLiteral("Подключаем ККМ")); });
        f.desk->sessionLog(QStringLiteral("Ответ драйвера"));
        const QString line = QStringLiteral("Подключаем ККМ 2021.03.15 14:05:09_123");
        QCOMPARE(f.get<QPlainTextEdit>("mmo2")->toPlainText(), line);
        QCOMPARE(f.get<QPlainTextEdit>("mmo1")->toPlainText(), QStringLiteral("Ответ драйвера"));
        QCOMPARE(f.text("e_log"), line);

        f.get<QCheckBox>("chbx_protokol")->click();
        QVERIFY(!f.tabVisible("TabSheet2") && !f.tabVisible("TabSheet3") && !f.tabVisible("TabSheet4"));
        QVERIFY(f.get<QLineEdit>("e_log")->isHidden());
        f.get<QCheckBox>("chbx_protokol")->click();
        QCOMPARE(f.get<QPlainTextEdit>("mmo2")->toPlainText(), line);
    }

    // Manual add, an in-place edit taken into the totals when the focus leaves the table.
    void manualAddAndInPlaceEdit()
    {
        Fixture f;
        f.writeIni("[session_default]\ncb_predmet=1\ncb_nds=4\nchbx_nds=1\n");
        gui::MainWindow &w = f.start();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClicks(f.get<QLineEdit>("e_price"), QStringLiteral("0,5")); // "10,5"
        f.get<QPushButton>("btn_add_to_check")->click();
        auto *grid = f.get<QTableView>("vrtgrd1");
        QCOMPARE(grid->model()->rowCount(), 1);
        QCOMPARE(grid->model()->index(0, 1).data().toString(), QStringLiteral("клипса"));
        QCOMPARE(grid->model()->index(0, 7).data().toString(), QStringLiteral("10,5"));
        QCOMPARE(f.text("e_itogo"), QStringLiteral("10,5"));
        QCOMPARE(f.text("e_sumclient"), QStringLiteral("10,5"));
        QVERIFY(f.dialogs.shown.isEmpty());

        // Edit the quantity in place: nothing is recomputed until the focus leaves the table.
        grid->setFocus();
        const QModelIndex quantity = grid->model()->index(0, 2);
        grid->setCurrentIndex(quantity);
        grid->edit(quantity);
        QCoreApplication::processEvents();
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("2"));
        QCOMPARE(f.text("e_itogo"), QStringLiteral("10,5"));
        f.get<QLineEdit>("e_tovar")->setFocus();
        QCoreApplication::processEvents();
        QCOMPARE(grid->model()->index(0, 2).data().toString(), QStringLiteral("2"));
        QCOMPARE(f.text("e_itogo"), QStringLiteral("21"));
        QCOMPARE(grid->model()->index(0, 9).data().toString(), QStringLiteral("21"));
    }

    // A receipt typed into the window and printed with "Пробить чек ККМ" lands on the register
    // emulator's tape; the session shows on the protocol page.
    void typedReceiptPrintsOnTheEmulator()
    {
        Fixture f;
        const QString registerDir = f.dir.filePath(QStringLiteral("register"));
        f.writeIni("[session_default]\nchbx_protokol=1\ncb_type_check=0\ncb_predmet=1\ncb_nds=4\n"
                   "chbx_nds=1\n[driver]\nemulator_dir=" + registerDir.toUtf8() + "\n");
        gui::MainWindow &w = f.start();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto *name = f.get<QLineEdit>("e_tovar");
        name->setText(QStringLiteral("Батон"));
        emit name->textEdited(name->text()); // as typed (keyClicks types ASCII only)
        f.get<QPushButton>("btn_add_to_check")->click();
        f.get<QPushButton>("btn_print_check")->click();
        QCOMPARE(f.dialogs.messages(), QStringList{QStringLiteral("Чек отправлен для печати в ККМ ")});

        QFile tape(QDir(registerDir).filePath(QStringLiteral("tape.txt")));
        QVERIFY(tape.open(QIODevice::ReadOnly));
        const QString printed = QString::fromUtf8(tape.readAll());
        QVERIFY2(printed.contains(QStringLiteral("Батон")), qPrintable(printed));
        QVERIFY(f.get<QPlainTextEdit>("mmo1")->toPlainText().contains(QStringLiteral("Драйвер.Открыли доступ к ККМ")));
    }

    // "Внесение" and "Выплата" ask the sum ("," or "."), journal the movement and print it on the
    // register; a cancelled box, a sum that is none or one the register would refuse sends nothing.
    void cashButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("answer"); // null: the box cancelled
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("documents"); // cash documents on the register
        QTest::addColumn<QString>("total"); // of the journal's sale (empty: none)
        using Answer = QString;
        QTest::newRow("cash in") << "btn_cash_in" << Answer(QStringLiteral("1500,50"))
                                 << QStringLiteral("Внесение 1500,50 проведено") << 1 << QStringLiteral("1500.5");
        QTest::newRow("cash out with a dot") << "btn_cash_out" << Answer(QStringLiteral("200.25"))
                                             << QStringLiteral("Выплата 200.25 проведено") << 1 << QStringLiteral("200.25");
        QTest::newRow("cancelled") << "btn_cash_in" << Answer() << QString() << 0 << QString();
        QTest::newRow("not a sum") << "btn_cash_out" << Answer(QStringLiteral("1 000"))
                                   << QStringLiteral("Выплата: «1 000» не сумма") << 0 << QString();
        QTest::newRow("zero") << "btn_cash_in" << Answer(QStringLiteral("0"))
                              << QStringLiteral("Внесение не проведено: сумма должна быть больше нуля.") << 0 << QString();
        QTest::newRow("finer than a kopeck")
            << "btn_cash_in" << Answer(QStringLiteral("1,005"))
            << QStringLiteral("Внесение не проведено: сумма точнее копейки.") << 0 << QString();
    }
    void cashButtons()
    {
        QFETCH(QString, button);
        QFETCH(QString, answer);
        QFETCH(QString, message);
        QFETCH(int, documents);
        QFETCH(QString, total);
        Fixture f;
        const QString registerDir = f.dir.filePath(QStringLiteral("register"));
        f.writeIni("[driver]\nemulator_dir=" + registerDir.toUtf8() + "\n");
        f.start();
        f.dialogs.inputAnswers.enqueue(answer.isNull() ? std::nullopt : std::optional<QString>(answer));
        f.get<QPushButton>(button.toLatin1().constData())->click();
        QCOMPARE(f.dialogs.messages(), message.isEmpty() ? QStringList() : QStringList{message});
        QString error;
        const auto state = fiscal::RegisterEmulator::readState(registerDir, &error);
        int made = 0;
        if (state) {
            for (const fiscal::EmulatedDocument &doc : state->journal)
                made += doc.kind == fiscal::DocumentKind::CashIncome || doc.kind == fiscal::DocumentKind::CashOutcome;
        }
        QCOMPARE(made, documents);
        const QList<sales::Sale> sales = f.desk->journal().journal().all();
        QCOMPARE(sales.size(), total.isEmpty() ? 0 : 1);
        if (!total.isEmpty()) {
            QCOMPARE(sales.first().total, total);
            QCOMPARE(sales.first().kind, button == QLatin1String("btn_cash_in") ? sales::SaleKind::CashIn
                                                                               : sales::SaleKind::CashOut);
            QCOMPARE(sales.first().state, sales::SaleState::Done);
        }
    }

    // A hand edit in the table followed at once by "Пробить чек ККМ", the focus change and the click
    // handled in one pass: the receipt is recomputed before printing, so the register gets the new
    // total.
    void printRightAfterAHandEditUsesTheNewTotals()
    {
        Fixture f;
        const QString registerDir = f.dir.filePath(QStringLiteral("register"));
        f.writeIni("[session_default]\ncb_type_check=0\ncb_predmet=1\ncb_nds=4\nchbx_nds=1\n[driver]\n"
                   "emulator_dir=" +
                   registerDir.toUtf8() + "\n");
        gui::MainWindow &w = f.start();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        f.get<QPushButton>("btn_add_to_check")->click();
        QCOMPARE(f.text("e_itogo"), QStringLiteral("1"));
        auto *grid = f.get<QTableView>("vrtgrd1");
        grid->setFocus();
        const QModelIndex quantity = grid->model()->index(0, 2);
        grid->setCurrentIndex(quantity);
        grid->edit(quantity);
        QCoreApplication::processEvents();
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("3"));

        auto *print = f.get<QPushButton>("btn_print_check");
        print->setFocus(); // the press moves the focus ...
        print->click();    // ... and the release clicks, before any queued event runs
        QCOMPARE(f.text("e_itogo"), QStringLiteral("3"));
        QFile tape(QDir(registerDir).filePath(QStringLiteral("tape.txt")));
        QVERIFY(tape.open(QIODevice::ReadOnly));
        const QString printed = QString::fromUtf8(tape.readAll());
        QVERIFY2(printed.contains(QStringLiteral("=3.00")), qPrintable(printed));
        QVERIFY2(!printed.contains(QStringLiteral("=1.00")), qPrintable(printed));
    }

    // Paste through the pop-up menu and with Ctrl+V from the real clipboard.
    void pasteByMenuAndCtrlV()
    {
        Fixture f;
        f.writeIni("[session_default]\ncb_predmet=1\ncb_nds=4\nchbx_nds=1\n");
        gui::MainWindow &w = f.start();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto *grid = f.get<QTableView>("vrtgrd1");

        f.dialogs.clipboard = QStringLiteral("Кабель\t2\t3,5\t\t\t\r\nЛампа\t1\t10\t\t\t\r\n");
        f.get<QAction>("MenuItem1")->trigger();
        QCOMPARE(grid->model()->rowCount(), 2);
        QCOMPARE(grid->model()->index(1, 1).data().toString(), QStringLiteral("Лампа"));
        QCOMPARE(grid->model()->index(1, 0).data().toString(), QStringLiteral("2"));
        QCOMPARE(grid->model()->index(0, 4).data().toString(), QStringLiteral("1 - Товар"));
        QCOMPARE(f.text("e_itogo"), QStringLiteral("17"));

        // Ctrl+V over the price of the first row.
        f.dialogs.useRealClipboard = true;
        QGuiApplication::clipboard()->setText(QStringLiteral("5\r\n"));
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, 3));
        QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(grid->model()->index(0, 3).data().toString(), QStringLiteral("5"));
        QCOMPARE(grid->model()->index(0, 1).data().toString(), QStringLiteral("Кабель"));
        QCOMPARE(f.text("e_itogo"), QStringLiteral("20"));

        // "Удалить строку" removes the cursor's row.
        grid->setCurrentIndex(grid->model()->index(0, 1));
        f.get<QAction>("MenuItem2")->trigger();
        QCOMPARE(grid->model()->rowCount(), 1);
        QCOMPARE(f.text("e_itogo"), QStringLiteral("10"));
        QVERIFY(f.dialogs.shown.isEmpty());
    }

    // A settings value that is not a whole number: one message, the design value, and the rest
    // of the file and the command line still apply.
    void badNumberMend()
    {
        Fixture f;
        f.writeIni("[system]\nse_timer=abc\n[session_default]\nchbx_protokol=1\n");
        f.start({QStringLiteral("start")});
        QCOMPARE(f.dialogs.messages().size(), 1);
        QVERIFY(f.dialogs.messages().constFirst().contains(QStringLiteral("se_timer=abc")));
        QCOMPARE(f.get<QSpinBox>("se_timer")->value(), 3000);
        QVERIFY(f.get<QCheckBox>("chbx_protokol")->isChecked());
        QVERIFY(f.tabVisible("TabSheet2"));
        QVERIFY(f.get<QCheckBox>("chbx_auto")->isChecked());
    }

    void saveThroughTheWindowAndRestart()
    {
        Fixture f;
        f.start();
        QTest::keyClicks(f.get<QLineEdit>("e_fio_cash"), QStringLiteral("Sidorov A."));
        f.get<QSpinBox>("se_timer")->setValue(4200);
        f.get<QCheckBox>("chbx_email")->click();
        QTest::keyClicks(f.get<QLineEdit>("e_mail"), QStringLiteral("a@b.ru"));
        f.get<QComboBox>("cb_type_check")->activated(2);
        f.get<QPushButton>("btn_saveoptions")->click();
        QCOMPARE(f.dialogs.messages(), QStringList{QStringLiteral("Записано")});

        f.start();
        QCOMPARE(f.text("e_fio_cash"), QStringLiteral("Sidorov A."));
        QCOMPARE(f.get<QSpinBox>("se_timer")->value(), 4200);
        QVERIFY(f.get<QCheckBox>("chbx_email")->isChecked());
        QVERIFY(!f.get<QLineEdit>("e_mail")->isHidden());
        QCOMPARE(f.text("e_mail"), QStringLiteral("a@b.ru"));
        QCOMPARE(f.get<QComboBox>("cb_type_check")->currentText(), QStringLiteral("4 - Чек расхода"));
    }

    // "1": one second after start the window goes to the tray; a click on the icon brings it back.
    void commandLineTrayStart()
    {
        Fixture f;
        gui::MainWindow &w =
            f.start({QStringLiteral("start"), QStringLiteral("1"), QStringLiteral("x")}, true);
        QVERIFY(w.isVisible());
        f.scheduler.advance(999);
        QVERIFY(w.isVisible());
        f.scheduler.advance(1);
        QVERIFY(!w.isVisible());
        QVERIFY(w.TrayIcon1()->isVisible());
        QCOMPARE(w.TrayIcon1()->toolTip(), QStringLiteral("Zarvel_simple"));
        QVERIFY(!w.TrayIcon1()->icon().isNull()); // no atol.ico: the built-in picture
        QVERIFY(f.get<QCheckBox>("chbx_auto")->isChecked());

        w.TrayIcon1Click();
        QVERIFY(w.isVisible());
        QVERIFY(!w.isMinimized());
        QVERIFY(!w.TrayIcon1()->isVisible());
    }

    // Without a tray on the desktop the window is minimised instead, never hidden.
    void trayStartWithoutTray()
    {
        Fixture f;
        gui::MainWindow &w = f.start({QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("y")}, false);
        f.scheduler.advance(1000);
        QCoreApplication::processEvents();
        QVERIFY(w.isVisible());
        QVERIFY(w.isMinimized());
        QVERIFY(!w.TrayIcon1()->isVisible());
    }

    void commandLineMinimisedStart()
    {
        Fixture f;
        gui::MainWindow &w = f.start({QStringLiteral("x"), QStringLiteral("2"), QStringLiteral("y")}, true);
        QCoreApplication::processEvents();
        QVERIFY(w.isVisible());
        QVERIFY(w.isMinimized());
        QVERIFY(!w.TrayIcon1()->isVisible());
        QVERIFY(!f.get<QCheckBox>("chbx_auto")->isChecked());
        f.scheduler.advance(5000);
        QVERIFY(w.isVisible());
    }

    // Minimising sends the window to the tray; the icon restores it in its normal state.
    void minimiseGoesToTrayAndBack()
    {
        Fixture f;
        gui::MainWindow &w = f.start({}, true);
        w.setWindowState(Qt::WindowMinimized);
        QCoreApplication::processEvents();
        QVERIFY(!w.isVisible());
        QVERIFY(w.TrayIcon1()->isVisible());
        w.showFromOutside(); // what a second copy asks for
        QVERIFY(w.isVisible());
        QVERIFY(!w.isMinimized());
        QVERIFY(!w.TrayIcon1()->isVisible());
    }

    // The register's warnings (documents not sent to the operator for 3 days, the fiscal storage's
    // end, a shift of more than 23 hours) show under the protocol line and in the tray: its tip, a
    // marked picture. They go once the register is well again.
    void registerWarningsInTheTrayAndUnderTheProtocol()
    {
        Fixture f;
        gui::MainWindow &w = f.start({}, true);
        const QString registerDir = f.dir.filePath(QStringLiteral("register"));
        f.desk->settings.driver.emulatorDir = registerDir;
        {
            // Cash put in at the start of the day opens the shift.
            fiscal::RegisterEmulator reg(registerDir, f.clock);
            QCOMPARE(reg.open(), 0);
            reg.setParam(fiscal::Libfptr::LIBFPTR_PARAM_SUM, *fiscal::Amount::fromString(QStringLiteral("100")));
            QCOMPARE(reg.cashIncome(), 0);
            reg.close();
        }
        f.clock.advanceMs(qint64(23 * 3600 + 30 * 60) * 1000);
        const QDateTime now = f.clock.now();
        fiscal::EmulatorFaults faults;
        faults.unsent = 3;
        faults.oldestUnsent = now.addDays(-4);
        faults.fnValidUntil = now.date().addDays(10);
        QString error;
        QVERIFY(fiscal::RegisterEmulator::writeFaults(registerDir, faults, &error));
        auto *line = f.get<QLabel>("L_health");
        QVERIFY(line->isHidden());
        QVERIFY(w.trayWarnings().isEmpty());
        const QColor plain = w.trayPicture().pixmap(64, 64).toImage().pixelColor(30, 44);

        QVERIFY(f.desk->registerWatch().refresh());
        QCoreApplication::processEvents();
        QVERIFY(!line->isHidden());
        for (const QString &expected : {QStringLiteral("документы не переданы в ОФД 4 дн."),
                                        QStringLiteral("срок действия ФН истекает через 10 дн."),
                                        QStringLiteral("смена открыта 23 ч. 30 мин.")}) {
            QVERIFY2(line->text().contains(expected), qPrintable(line->text()));
            QVERIFY2(w.trayToolTip().contains(expected), qPrintable(w.trayToolTip()));
            QVERIFY(w.trayWarnings().contains(expected));
        }
        QCOMPARE(w.trayWarnings().count(QLatin1Char('\n')), 2);
        QCOMPARE(w.TrayIcon1()->toolTip(), w.trayToolTip());
        QCOMPARE(w.trayPicture().pixmap(64, 64).toImage().pixelColor(30, 44), QColor(0xf0, 0x90, 0x00));
        // The picture of the program's folder is as small as the installed "atol.ico": marked all the same.
        QImage small(32, 32, QImage::Format_ARGB32);
        small.fill(Qt::red);
        QVERIFY(small.save(f.dir.filePath(QStringLiteral("atol.ico")), "PNG"));
        const QImage marked = w.trayPicture().pixmap(64, 64).toImage();
        QCOMPARE(marked.size(), QSize(64, 64));
        QCOMPARE(marked.pixelColor(30, 44), QColor(0xf0, 0x90, 0x00));
        QCOMPARE(marked.pixelColor(8, 8), QColor(Qt::red));
        QFile::remove(f.dir.filePath(QStringLiteral("atol.ico")));

        // Sent, a new storage, a shorter shift allowed: nothing to warn of.
        QVERIFY(fiscal::RegisterEmulator::writeFaults(registerDir, fiscal::EmulatorFaults(), &error));
        f.desk->settings.health.shiftWarnHours = 24;
        QVERIFY(f.desk->registerWatch().refresh());
        QCoreApplication::processEvents();
        QVERIFY(line->isHidden());
        QVERIFY(w.trayWarnings().isEmpty());
        QCOMPARE(w.trayToolTip(), QStringLiteral("Zarvel_simple"));
        QCOMPARE(w.trayPicture().pixmap(64, 64).toImage().pixelColor(30, 44), plain);
    }

    // The thresholds are the settings file's: [health] ofd_warn_days=, storage_warn_days=,
    // shift_warn_hours=; a bad value is told and the default kept.
    void healthThresholdsFromTheSettingsFile()
    {
        Fixture f;
        f.writeIni("[health]\nofd_warn_days=5\nstorage_warn_days=60\nshift_warn_hours=many\n");
        f.start();
        QCOMPARE(f.desk->settings.health.ofdWarnDays, 5);
        QCOMPARE(f.desk->settings.health.storageWarnDays, 60);
        QCOMPARE(f.desk->settings.health.shiftWarnHours, 23);
        QVERIFY(f.dialogs.messages().join('\n').contains(QStringLiteral("[health] shift_warn_hours=many")));
    }

    // The tray picture comes from ProgramFolder + "atol.ico" when it can be loaded.
    void trayPictureFromProgramFolder()
    {
        Fixture f;
        gui::MainWindow &w = f.build();
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(f.dir.filePath(QStringLiteral("atol.ico")), "PNG"));
        QCOMPARE(w.trayPicture().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
        QFile broken(f.dir.filePath(QStringLiteral("atol.ico")));
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("not a picture");
        broken.close();
        QVERIFY(!w.trayPicture().isNull());
        QVERIFY(w.trayPicture().pixmap(16, 16).toImage().pixelColor(8, 8) != QColor(Qt::red));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
