/*
 * Drives the program's real windows on a PlainSite and times them against plain SQLite calls,
 * repaints or Qt's own PDF writer. Operator works the controls and returns a Sample for each
 * round, while CommandClock leaves out the time that a dialog is open. LastSheet loads the sign-in
 * sheet through an Operator and writes it as a PDF, for the time and the memory figures alike.
 * Rounds that store something first put the site's database back to a known state, since the round
 * before has changed it.
 */
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <array>
#include <memory>

#include "app/application.h"
#include "forms/sessions.h"
#include "measurements.h"
#include "platform/report/printing.h"
#include "platform/ui/message_box.h"
#include "results/sheets.h"
#include "state/globals.h"

namespace pavex::bench {
namespace {

constexpr double allowed_ratio = 3;

// Names the columns pattern by pattern and, within each, session by session: two patterns over
// nine sessions give 18 columns.
std::vector<std::string> session_columns(std::initializer_list<const char*> patterns) {
    std::vector<std::string> columns;
    for (const char* pattern : patterns) {
        for (const int session : sessions) columns.push_back(of_session(pattern, session));
    }
    return columns;
}

/// Lets every pending repaint reach the screen.
void settle() {
    // sync() also delivers the events that are waiting, so paint events posted by a click are
    // handled before it returns.
    QGuiApplication::sync();
}

/// Times a command without the dialog that it opens over `owner`, and answers that dialog at once.
class CommandClock : public QObject {
public:
    enum class Answer { Confirm, Cancel };

    // The clock runs from here on, so it is made right before the click that it times.
    CommandClock(QWidget* owner, Answer answer) : answer_(answer) {
        owner->installEventFilter(this);
        timer_.start();
    }

    // Adds the span since the last start. A second call finds the timer invalid and adds nothing,
    // so the dialog, a message and a signal may each stop the same clock.
    void stop() {
        if (timer_.isValid()) milliseconds_ += static_cast<double>(timer_.nsecsElapsed()) / 1e6;
        timer_.invalidate();
    }

    double milliseconds() const {
        require(!timer_.isValid(), "the command comes to its end");
        return milliseconds_;
    }

    // A dialog shows itself as a new child of the owner, which stops the clock. When the child
    // goes after a confirmation, the clock starts again for the work behind the dialog; after a
    // cancel it stays stopped. Returning false lets the owner handle the event as usual.
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded) {
            stop();
            // The dialog is only being built when its parent hears of it, so the answer waits for
            // the event loop.
            QTimer::singleShot(0, this, &CommandClock::answer_dialog);
        } else if (event->type() == QEvent::ChildRemoved && answer_ == Answer::Confirm) {
            timer_.start();
        }
        return false;
    }

private:
    // Needs the dialog to be the active modal widget by now, with pb_1 to confirm and pb_2 to
    // cancel.
    void answer_dialog() {
        QApplication::activeModalWidget()
            ->findChild<QPushButton*>(answer_ == Answer::Confirm ? "pb_1" : "pb_2")
            ->click();
    }

    Answer answer_;
    QElapsedTimer timer_;
    // The sum of all spans: with Confirm, the one before the dialog and the one after it.
    double milliseconds_ = 0;
};

/// The program on a site, with one function for a round of each kind of work.
class Operator {
public:
    // The site must outlive the Operator, which keeps a reference to it. Waiting for the exposed
    // window keeps the first showing out of the rounds.
    explicit Operator(PlainSite& site) : site_(site), application_({}, site.folder()) {
        require(application_.main_window() && QTest::qWaitForWindowExposed(&window()), "the main window opens");
    }

    Sample sort_by_name() {
        QHeaderView* headings = on_top("dw_2")->findChild<QTableView*>()->horizontalHeader();
        // A point 20 pixels into the second heading; the check on the sort key below proves that
        // the click met the name column.
        const QPoint name(headings->sectionViewportPosition(1) + 20, 10);
        const Sample sample = click_shown([&] { QTest::mouseClick(headings->viewport(), Qt::LeftButton, {}, name); });
        require(rows("dw_2").sort_key().column == "xm1", "the roster is sorted");
        // Comes after the sample is taken, so its time is not counted.
        click("pb_9");
        return sample;
    }

    Sample tick_all() {
        on_top("dw_2");
        const Sample sample = click_shown([&] { click("pb_11"); });
        click("pb_9");
        return sample;
    }

    Sample choose_session() {
        // Every round starts from entry 0, so that choosing 9 is a real change each time.
        choose(0);
        on_top("dw_3");
        return click_shown([&] { choose(9); });
    }

    /// The first opening makes the window; returning only hides it, for the next opening to show it again.
    Sample open_display(int session, bool first = false) {
        // Deleting the window makes the click build it anew in each round; when there is none yet,
        // deleting null does nothing.
        if (first) delete made_display();
        choose(session);
        on_top("dw_3");
        const Sample sample = click_shown([&] {
            click("pb_19");
            // The sample ends only when the window system has exposed the window; each settle()
            // lets the events for that come in.
            for (const QWindow* shown = display()->windowHandle(); !shown->isExposed();) settle();
        });
        display()->findChild<QPushButton*>("pb_2")->click();
        return sample;
    }

    Sample prepare_sheet(int session) {
        choose(session);
        on_top("dw_3");
        const double reference = read_and_repaint();
        // The clock stops when the dialog appears and the cancel leaves it stopped, so the sample
        // covers the preparation alone.
        const CommandClock clock(find("cq"), CommandClock::Answer::Cancel);
        click("pb_16");
        return {clock.milliseconds(), reference};
    }

    /// Loads the sheet of a session as the print button does, from the pages as they stand.
    void load_sheet(DataStore& sheet, int session) {
        sheet.set_trans_object(sqlca);
        DataStore& settings = find("kdkc")->findChild<DataWindow*>("dw_1")->rows();
        const DataStore& room_names = find("kc")->findChild<DataWindow*>("dw_4")->rows();
        // The qualifier is needed: the member prepare_sheet would otherwise hide the free
        // function.
        require(static_cast<bool>(pavex::prepare_sheet(sheet, session, settings, room_names)), "the sheet is loaded");
    }

    void drop_room_names() { click("pb_26"); }
    void restore_room_names() { click("pb_28"); }

    /// Clearing every tick is the largest change: it writes 18 columns of each row.
    Sample save_roster() {
        site_.draw_up_to(0);
        const double reference = milliseconds_of([&] { site_.update_groups(session_columns({"cq#", "by#"}), 0); });
        // Puts back the ticks that the reference has just cleared. Without this, the count below
        // would pass even if the program stored nothing.
        start_from(0);
        on_top("dw_2");
        click("pb_12");
        CommandClock clock(find("jky"), CommandClock::Answer::Cancel);
        // The message stops the clock and is answered with yes at once.
        set_message_answerer([&](const Message&) { return clock.stop(), true; });
        click("pb_5");
        // The answerer above refers to the local clock, so it must be replaced before this
        // function returns.
        answer_yes();
        require(site_.count("cq9 = '0'") == site_.groups(), "the roster is stored");
        return {clock.milliseconds(), reference};
    }

    // Sessions 1 to 8 keep their results and only the ninth is drawn. The reference writes one
    // column of every row, which start_from then sets back to undrawn.
    Sample draw_last_session(int mode) {
        site_.draw_up_to(8);
        const double reference = milliseconds_of([&] { site_.update_groups({"kc9"}, 0); });
        start_from(8);
        // The modes count from 1, the entries of the box from 0.
        find<QComboBox>("ddlb_2")->setCurrentIndex(mode - 1);
        choose(9);
        const double own = command_up_to_commit("pb_14", "dw_3");
        // Each of the 999 rooms must have gone to a group, so the site needs at least 999 groups.
        require(site_.count("kc9 > 0") == PlainSite::rooms, "the draw is stored");
        display()->findChild<QPushButton*>("pb_2")->click();
        return {own, reference};
    }

    Sample clear_all() {
        site_.draw_up_to(9);
        const double reference = milliseconds_of([&] { site_.update_groups(session_columns({"kc#"}), not_drawn); });
        // The reference has already emptied the nine result columns; they are filled again so that
        // the program has something to clear.
        start_from(9);
        const double own = command_up_to_commit("pb_15", "cq");
        require(site_.count("kc1 > -1 or kc9 > -1") == 0, "the clearing is stored");
        return {own, reference};
    }

    // Static, so that the answer can be in place before an Operator opens the window.
    static void answer_yes() {
        set_message_answerer([](const Message&) { return true; });
    }

private:
    MainWindow& window() { return *application_.main_window(); }

    template <class Control = QWidget>
    Control* find(const char* name) {
        return window().findChild<Control*>(name);
    }

    DataStore& rows(const char* name) { return find<DataWindow>(name)->rows(); }
    void click(const char* button) { find<QPushButton>(button)->click(); }

    // Looks through the top-level widgets by object name, so it also finds a display that is
    // hidden. Null when none has been made.
    static QWidget* made_display() {
        const QWidgetList windows = QApplication::topLevelWidgets();
        const auto found = std::ranges::find(windows, "w_cqxs_dg", &QObject::objectName);
        return found != windows.end() ? *found : nullptr;
    }

    static QWidget* display() {
        QWidget* const made = made_display();
        require(made, "the display is open");
        return made;
    }

    // Brings the tab page that holds the grid to the front and settles, so that the painting of
    // the page change falls outside the sample that follows.
    QWidget* on_top(const char* grid) {
        find<QTabWidget>("tab_1")->setCurrentWidget(find(grid)->parentWidget());
        settle();
        return find(grid);
    }

    void choose(int session) {
        find<QComboBox>("ddlb_3")->setCurrentIndex(session);
        // Qt sends activated only when a user chooses an entry, not for setCurrentIndex, so it is
        // sent by hand.
        emit find<QComboBox>("ddlb_3")->activated(session);
    }

    void start_from(int drawn_sessions) {
        // The database is set before the clicks, so that they come upon the new state.
        site_.draw_up_to(drawn_sessions);
        click("pb_9");
        click("pb_20");
    }

    // The reference for what is only shown: every value of the groups table fetched through
    // SQLite, and one full repaint of the window.
    double read_and_repaint() {
        return milliseconds_of([&] {
            site_.read_groups();
            window().repaint();
            settle();
        });
    }

    // The reference is taken right before the work, in the same state of the window. The work
    // counts until its repaints are on the screen.
    Sample click_shown(const std::function<void()>& work) {
        const double reference = read_and_repaint();
        const double own = milliseconds_of([&] {
            work();
            settle();
        });
        return {own, reference};
    }

    /// The settings learn of the stored draw mode right behind the commit.
    double command_up_to_commit(const char* button, const char* prompt_owner) {
        on_top("dw_3");
        CommandClock clock(find(prompt_owner), CommandClock::Answer::Confirm);
        // This signal ends the second span, which began when the confirmed dialog went away. Later
        // signals change nothing, as the clock is already stopped.
        QObject::connect(&rows("dw_1"), &DataStore::values_changed, &clock, &CommandClock::stop);
        click(button);
        return clock.milliseconds();
    }

    PlainSite& site_;
    Application application_;
};

/// How much the resident memory rises above where it stood, at its peak while the work runs.
double memory_rise_of(const std::function<void()>& work) {
    const auto status = [](const char* field) {
        QFile file("/proc/self/status");
        require(file.open(QIODevice::ReadOnly), "the process has a status");
        const QRegularExpressionMatch kibibytes =
            QRegularExpression(QString(field) + R"(:\s*(\d+))").match(QString::fromLatin1(file.readAll()));
        require(kibibytes.hasMatch(), "the status tells the memory");
        return kibibytes.captured(1).toDouble() / 1024;
    };
    QFile peak("/proc/self/clear_refs");
    // Writing 5 makes Linux set the peak, VmHWM, back to the present resident size. Otherwise a
    // higher peak from building the site would hide the rise.
    require(peak.open(QIODevice::WriteOnly) && peak.write("5") == 1, "the peak memory can be set back");
    // QFile holds the byte in its buffer; closing sends it, so the peak is set back before the
    // work starts.
    peak.close();
    const double before = status("VmRSS");
    work();
    // With 150 MiB resident before and a peak of 190 MiB, the rise is 40 MiB.
    return status("VmHWM") - before;
}

/// The sign-in sheet of the last session with every session drawn, loaded as the print button loads it, and written
/// into the site's folder.
class LastSheet {
public:
    LastSheet(PlainSite& site, Operator& teacher) : path_(QDir(site.folder()).filePath("sheet.pdf")) {
        // The results must be in the database before the sheet is loaded from it.
        site.draw_up_to(sessions.back());
        teacher.load_sheet(rows_, sessions.back());
    }

    QString path() const { return path_; }
    PrintJob job(int copies) const { return PrintJob(rows_, QPageSize(QPageSize::A4), {.copies = copies}); }

    void write(const PrintJob& printed) const {
        require(static_cast<bool>(printed.write_pdf(path_)), "the PDF is written");
    }

    /// Writes the same pages through Qt's own PDF writer, with nothing put right.
    void write_as_qt_does(const PrintJob& printed) const {
        QFile file(path_);
        require(file.open(QIODevice::WriteOnly), "the PDF can be written");
        QPdfWriter writer(&file);
        // The layout is set before painting begins, since a later change would miss the first
        // page.
        writer.setPageLayout(printed.page_layout());
        require(printed.paint(writer) && file.flush(), "Qt writes the PDF");
    }

private:
    QString path_;
    DataStore rows_;
};

}  // namespace

// The job is made once, outside the clock, and both writers paint that same job to the same path.
// At least one round is needed, as summarise takes the middle sample.
PdfWriting measure_pdf_writing(PlainSite& site, int rounds_of_writing) {
    Operator teacher(site);
    const LastSheet sheet(site, teacher);
    const PrintJob one_copy = sheet.job(1);
    std::vector<Sample> samples(rounds_of_writing);
    std::ranges::generate(samples, [&] {
        const double reference = milliseconds_of([&] { sheet.write_as_qt_does(one_copy); });
        return Sample{milliseconds_of([&] { sheet.write(one_copy); }), reference};
    });
    return {one_copy.page_count(), summarise("write the sign-in sheet as a PDF", 1.5, samples)};
}

namespace {

/// A name of so many characters in five scripts and two directions, with emoji beyond the BMP: Qt makes an item of
/// each piece in one script.
std::string long_name(int characters, quint32 seed) {
    static const std::array<QString, 7> pieces = {"தமிழ்", "😀", "abc", "王", "علي", "कि", " "};
    QRandomGenerator chance(seed);
    QString name;
    while (name.size() < characters) name += pieces[chance.bounded(static_cast<quint32>(pieces.size()))];
    // The last piece may run past the wanted length, which counts UTF-16 units, so the name is cut
    // to it.
    return name.first(characters).toStdString();
}

}  // namespace

// Twice the length should take about twice the time; growth with the square would give a ratio
// near 4, well over the 2.5 allowed.
Figure measure_long_names() {
    constexpr int longer = 30000;
    // Both names of the first group, in a site of its own for each length.
    const auto site_with = [](int characters) {
        auto site = std::make_unique<PlainSite>(20);
        site->run("update t_pavex set xm1 = '" + long_name(characters, 1) + "', xm2 = '" + long_name(characters, 2) +
                  "' where xh = 1");
        return site;
    };
    const auto longer_site = site_with(longer);
    const auto shorter_site = site_with(longer / 2);
    Operator longer_teacher(*longer_site);
    // Loaded before the second Operator is made, as load_sheet reads through the one sqlca that
    // both share.
    const LastSheet longer_sheet(*longer_site, longer_teacher);
    Operator shorter_teacher(*shorter_site);
    const LastSheet shorter_sheet(*shorter_site, shorter_teacher);
    std::vector<Sample> samples(5);
    std::ranges::generate(samples, [&] {
        // Here the job is made inside the clock, so laying out the long names counts along with
        // writing them.
        const double reference = milliseconds_of([&] { shorter_sheet.write(shorter_sheet.job(1)); });
        return Sample{milliseconds_of([&] { longer_sheet.write(longer_sheet.job(1)); }), reference};
    });
    return summarise("two names of 30,000 characters", 2.5, samples);
}

// The window, the sheet and the job are ready before the memory is first read, so only the writing
// shows in the rise.
double pdf_memory_rise(PlainSite& site, int copies, bool as_qt_writes) {
    Operator teacher(site);
    const LastSheet sheet(site, teacher);
    const PrintJob job = sheet.job(copies);
    return memory_rise_of([&] { as_qt_writes ? sheet.write_as_qt_does(job) : sheet.write(job); });
}

// The figures keep a fixed order, because the caller pairs those of two sites by index.
std::vector<Figure> measure_window_work(PlainSite& site) {
    Operator::answer_yes();
    Operator teacher(site);
    std::vector<Figure> figures;
    const auto add = [&](const char* work, const std::function<Sample()>& round) {
        figures.push_back(measure(work, allowed_ratio, round));
    };

    add("sort the roster by name", [&] { return teacher.sort_by_name(); });
    add("tick all", [&] { return teacher.tick_all(); });
    add("session choice", [&] { return teacher.choose_session(); });
    // This comes before the other displays: its last round leaves a window that they only have to
    // show again.
    add("display of one session, new window", [&] { return teacher.open_display(9, true); });
    add("display of one session, room names", [&] { return teacher.open_display(9); });
    add("display of all sessions, room names", [&] { return teacher.open_display(0); });
    // The next two figures are taken without room names, which are then restored for the sheets.
    teacher.drop_room_names();
    add("display of one session", [&] { return teacher.open_display(9); });
    add("display of all sessions", [&] { return teacher.open_display(0); });
    teacher.restore_room_names();
    add("prepare the sign-in sheet", [&] { return teacher.prepare_sheet(9); });
    add("prepare the summary sheet", [&] { return teacher.prepare_sheet(0); });

    // From here on the rounds rewrite the database, each from a starting state that it sets
    // itself.
    add("roster save, every row changed", [&] { return teacher.save_roster(); });
    add("draw of session 9, mode 1", [&] { return teacher.draw_last_session(1); });
    add("draw of session 9, mode 2", [&] { return teacher.draw_last_session(2); });
    add("clearing of all", [&] { return teacher.clear_all(); });
    return figures;
}

}  // namespace pavex::bench
