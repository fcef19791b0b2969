// The frame's commands that a running or recording instrument disables, chosen right after
// "运行" or "记录" before the menus and the toolbar were updated (a menu item, a toolbar
// button or a key pressed within the 200 ms of the update): nothing happens, and "停止"
// still stops the instrument.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "results_fixture.h"
#include "instrument/control.h"
#include "instrument/engine.h"
#include "instrument/frames.h"
#include "platform/memory_serial.h"
#include "platform/port_list.h"
#include "platform/serial_port.h"
#include "results/ui/result_form.h"
#include "shell/mainframe.h"
#include "shell/result_list.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every window that opens (dialogs, popups, modeless windows) is noted and closed again at
// once, so a command that opens one returns.
class WindowWatch : public QObject {
public:
    explicit WindowWatch(QWidget* frame) : frame_(frame) { qApp->installEventFilter(this); }
    ~WindowWatch() override { qApp->removeEventFilter(this); }
    std::vector<std::string> shown;
    // Runs in a popup menu once it is up, before it is closed.
    std::function<void(QMenu&)> inMenu;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::Show) return false;
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || !w->isWindow() || w == frame_) return false;
        shown.emplace_back(w->metaObject()->className());
        QPointer<QWidget> p(w);
        QTimer::singleShot(0, w, [this, p] {
            if (!p) return;
            if (auto* m = qobject_cast<QMenu*>(p.data()); m && inMenu) inMenu(*m);
            if (!p) return;
            if (auto* d = qobject_cast<QDialog*>(p.data()))
                d->reject();
            else
                p->close();
        });
        return false;
    }

private:
    QWidget* frame_;
};

enum class Via { Run, Record };

struct Case {
    int id;
    int from;      // the state the command is enabled in: 0 idle or 3 viewing a record
    int clicked;   // g_ClickedList
    int solution;  // m_SolutionType
    Via via = Via::Run;
};

std::ostream& operator<<(std::ostream& os, const Case& c)
{
    return os << c.id << " from state " << c.from << " list " << c.clicked << " type " << c.solution
              << (c.via == Via::Run ? " 运行" : " 记录");
}

// The commands that states 1 and 2 disable, each with a state and list it is enabled in.
const Case kCases[] = {
    {32771, 0, 0, 0}, {32772, 0, 0, 0}, {32773, 0, 0, 0}, {32774, 0, 0, 0}, {32796, 3, 0, 0},
    {32800, 0, 0, 0}, {32801, 0, 0, 0}, {32805, 0, 0, 0}, {32806, 0, 0, 0}, {32810, 0, 0, 0},
    {32811, 0, 0, 0}, {32812, 0, 0, 0}, {32813, 0, 2, 0}, {32814, 3, 2, 0}, {32828, 0, 2, 1},
    {32816, 0, 0, 0}, {32817, 0, 0, 0}, {32817, 3, 0, 0}, {32818, 0, 0, 0}, {32818, 3, 0, 0},
    {32819, 0, 0, 0}, {32820, 0, 0, 0}, {32821, 0, 0, 0}, {32822, 0, 0, 0}, {32823, 0, 0, 0},
    {32824, 0, 0, 0}, {32829, 3, 0, 0},
};

// Each case after "运行" and after "记录".
std::vector<Case> BothStarts()
{
    std::vector<Case> out;
    for (Via via : {Via::Run, Via::Record})
        for (Case c : kCases) {
            c.via = via;
            out.push_back(c);
        }
    return out;
}

class CommandWorld : public ResultsFixture, public ::testing::WithParamInterface<Case> {
protected:
    static constexpr const char* kDev = "/mem/ttyUSB0";

    void SetUp() override
    {
        ResultsFixture::SetUp();
        ResetEngine();
        g_ControlStarted = 0;
        prompts.defaultAnswer = false;  // every question is answered "取消"
        SetSerialPortFactory(hub.Factory());
        hub.Device(kDev);
        SetSerialPortListForTest({kDev});
        g_Port = 1;
        control = std::make_unique<CControl>();
        control->OpenPort();
        ASSERT_TRUE(control->PortIsOpen());

        Add(0, 0, "20261216000001", 1, 1.0, 1.0);
        Add(0, 0, "20261216000002", 2, 2.0, 2.0);
        Add(0, 1, "20261216000003", 3, -1, 1.5);
        Add(1, 1, "20261216000004", 4, -1, 1.5);
        g_Processor.m_Element[1] = ElementSlot{1, "铅", 1};
        ASSERT_TRUE(g_Processor.SaveWorkFile());
        ASSERT_TRUE(g_Processor.SaveWorkBackup());

        InstallResults();
        g_ShellHooks.makeControlPane = [](QWidget* parent) { return new QWidget(parent); };
        g_ShellHooks.controlInitialUpdate = [] {};  // the port is open already
        g_ShellHooks.openDebugDialog = [this] { ++debugOpened; };
        frame = std::make_unique<CMainFrame>();
        ASSERT_TRUE(frame->OnCreateClient());
        for (auto& wire : g_ShellHooks.frameCreated) wire(*frame);
        frame->InitialUpdatePanes();
        form = qobject_cast<CResultForm*>(frame->RightPane(2));
        ASSERT_NE(form, nullptr);
        watch = std::make_unique<WindowWatch>(frame.get());

        const Case& c = GetParam();
        if (c.from == 3) {
            g_CurrentRecord = g_Records[0].get();
            g_DisplayRecord = *g_Records[0];
            g_Frame.m_nDisplayedIndex = 0;
            g_Processor.m_State = 3;
        }
        g_ClickedList = c.clicked;
        g_Processor.m_SolutionType = c.solution;
        if (CResultListCtrl* l = form->ListWidget(c.clicked); l && l->rowCount() > 0) l->selectRow(0);
        frame->UpdateCommands();
        ASSERT_TRUE(frame->Command(c.id)->isEnabled()) << c;
        Sent();
    }
    void TearDown() override
    {
        watch.reset();
        frame.reset();
        control.reset();
        g_pControl = nullptr;
        ResetEngine();
        SetSerialPortFactory({});
        SetSerialPortListForTest({});
        g_Port = 0;
        ResultsFixture::TearDown();
    }

    MemorySerialPort* Host() { return static_cast<MemorySerialPort*>(control->Port()); }
    Bytes Sent() { return Host()->TakeWritten(); }
    void Receive(const Bytes& chunk)
    {
        Host()->Inject(chunk);
        Host()->DeliverPending();
    }
    static Bytes Readings(int kind, int n)
    {
        Bytes b;
        for (int i = 0; i < n; ++i) {
            const auto w = EncodeReading(kind, 2000);
            b.insert(b.end(), w.begin(), w.end());
        }
        return b;
    }

    // What a command may change, as one text.
    std::string World()
    {
        const CCurveProcessor& p = g_Processor;
        std::ostringstream s;
        s << "state " << p.m_State << " idle " << p.m_Idle << " test " << p.m_TestCode << " dual "
          << g_DualPeakMode << " pick " << g_PeakPickMode << " records " << g_Records.size();
        for (const auto& r : g_Records) s << " [" << r->m_Id.str() << " " << r->m_Number << " " << r->m_PeakValue
                                          << " " << r->m_Concentration << "]";
        s << " elements " << p.m_Element[0].name.str() << "/" << p.m_Element[1].name.str() << "/"
          << p.m_Current.index << " sets " << p.m_ElementPreset[0] << "/" << p.m_ElementPreset[1] << " live "
          << p.m_Live.origin << "," << p.m_Live.range << "," << p.m_Live.scanVoltage << "," << p.m_Live.method
          << " derivative " << p.m_Derivative[0] << "," << p.m_Derivative[1] << " modes "
          << p.m_Window[0].mode << "," << p.m_Window[1].mode << " display " << g_DisplayRecord.m_Window.mode;
        s << " tmp.vr " << ReadBytes(dir + "/tmp.vr").size();
        return s.str();
    }
    size_t Asked() const
    {
        return prompts.messages.size() + prompts.confirmations.size() + prompts.notices.size() +
               prompts.informations.size();
    }

    MemorySerialHub hub;
    std::unique_ptr<CControl> control;
    std::unique_ptr<CMainFrame> frame;
    CResultForm* form = nullptr;
    std::unique_ptr<WindowWatch> watch;
    int debugOpened = 0;
};

class CommandsWhileEnabled : public CommandWorld {};
class CommandsAfterStart : public CommandWorld {};
class ListPopupAfterStart : public CommandWorld {};

// The items of the result lists' own popup "删除数据".
std::vector<Case> PopupCases()
{
    std::vector<Case> out;
    for (const Case& c : kCases)
        if ((c.id >= 32810 && c.id <= 32814) || c.id == 32828) out.push_back(c);
    return out;
}

// What the tests after a start look for is there: chosen while enabled, each command shows a
// window, asks, sends or changes something.
TEST_P(CommandsWhileEnabled, EachCommandActs)
{
    const Case& c = GetParam();
    const std::string before = World();
    frame->Command(c.id)->trigger();
    const Bytes sent = Sent();
    EXPECT_TRUE(!watch->shown.empty() || Asked() > 0 || debugOpened > 0 || !sent.empty() || World() != before)
        << c;
}

TEST_P(CommandsAfterStart, DoNothingAndStopStillStops)
{
    const Case& c = GetParam();
    if (c.via == Via::Run)
        control->OnRun();
    else
        control->OnRecord();
    ASSERT_EQ(g_Processor.m_State, c.via == Via::Run ? 1 : 2);
    ASSERT_TRUE(frame->Command(c.id)->isEnabled()) << "no update ran since";
    Sent();
    const std::string before = World();
    const size_t asked = Asked();

    frame->Command(c.id)->trigger();

    EXPECT_TRUE(watch->shown.empty()) << c << ": " << watch->shown.front();
    EXPECT_EQ(Asked(), asked) << c;
    EXPECT_EQ(debugOpened, 0) << c;
    EXPECT_EQ(World(), before) << c;
    EXPECT_TRUE(Sent().empty()) << c;
    EXPECT_FALSE(frame->Command(c.id)->isEnabled()) << c << ": shown disabled at once";

    // The start is acknowledged, a scan streams, "停止" waits for its end word and stops.
    Receive({0xCC});
    Receive(Readings(0, 200));
    control->OnStop();
    Receive(Readings(0, 301));
    Receive(Readings(1, 1));
    const Bytes stop{0x55, 0xAA, 0x07, 0x01, 0xCC};
    Bytes out;
    for (int t = 0; t < 2000 && std::search(out.begin(), out.end(), stop.begin(), stop.end()) == out.end();
         t += 10) {
        timers.Advance(10);
        const Bytes b = Sent();
        out.insert(out.end(), b.begin(), b.end());
    }
    EXPECT_NE(std::search(out.begin(), out.end(), stop.begin(), stop.end()), out.end()) << c;
}

// The result lists' own popup stays open while the instrument runs on: a run started while it
// is open (the hot key ←) leaves its items without effect.
TEST_P(ListPopupAfterStart, ItsItemsDoNothing)
{
    const Case& c = GetParam();
    CResultListCtrl* list = form->ListWidget(c.clicked);
    ASSERT_NE(list, nullptr);
    std::string before;
    size_t asked = 0;
    bool chosen = false;
    watch->inMenu = [&](QMenu& menu) {
        control->OnRun();
        Sent();
        before = World();
        asked = Asked();
        for (QAction* a : menu.actions())
            if (a->data().toInt() == c.id && a->isEnabled()) {
                a->trigger();
                chosen = true;
            }
    };
    emit list->customContextMenuRequested(QPoint(5, 5));
    ASSERT_TRUE(chosen) << c;
    EXPECT_EQ(watch->shown.size(), 1u) << c << ": only the popup";
    EXPECT_EQ(Asked(), asked) << c;
    EXPECT_EQ(World(), before) << c;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    const Case& c = info.param;
    return std::to_string(c.id) + "_state" + std::to_string(c.from) + "_list" + std::to_string(c.clicked) +
           (c.via == Via::Run ? "_run" : "_record");
}

INSTANTIATE_TEST_SUITE_P(Table, CommandsWhileEnabled, ::testing::ValuesIn(kCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Table, CommandsAfterStart, ::testing::ValuesIn(BothStarts()), CaseName);
INSTANTIATE_TEST_SUITE_P(Table, ListPopupAfterStart, ::testing::ValuesIn(PopupCases()), CaseName);

}  // namespace
