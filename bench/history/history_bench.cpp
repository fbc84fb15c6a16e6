// The history screen over 100,000 stored countings (offscreen), each figure beside the work it
// cannot avoid, measured in the same run:
//   BM_Open*: the screen from construction to its first painted grid, against GetCountings into a
//             dataset alone;
//   BM_Filter*: one employee or period change, from the refresh timer firing to the painted grid,
//             against a bare ForEach over the view plus the grid's repaint;
//   BM_ShowReport*: choosing a row to the first painted report page, against building that
//             report, reading it and rendering its first page at the viewer's size, resolution,
//             quality and pixel format.
// The screen benchmarks report their time over the peer's as the counter "x_peer" (wall clock).
// The report pair also gives "x_peer_cpu", process CPU time over process CPU time: on a machine
// shared with other work the wall clock mostly measures the waits for a core, which differ from one
// run to the next, while the CPU time is the work itself.
#include "visual/DataSetList.h"
#include "app/history/HistoryFrame.h"
#include "app/services/ImageLists.h"
#include "app/services/PanelAdjust.h"
#include "app/services/AppPaths.h"
#include "app/services/Prompts.h"
#include "app/services/ScreenContext.h"
#include "app/viewer/PDFViewer.h"
#include "app/viewer/PDFViewerFrame.h"
#include "data/CountingReport.h"
#include "data/Database.h"
#include "data/FirebirdClient.h"
#include "dataset/MemDataView.h"
#include "history/Periods.h"
#include "noxsystem/NoxSystem.h"
#include "pdf/PDFReader.h"
#include "pdf/render/PDFRenderer.h"
#include "platform/ProcessStats.h"
#include "visual/NoxEdit.h"

#include "../../tests/support/SampleValues.h"
#include "../../tests/support/TempFolder.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QRadioButton>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kCountings = 100000;
constexpr int kUsers = 20;
// "Now" for the fixed periods: the countings run up to this day.
const double kNow = history::EncodeDate(2024, 3, 11) + 0.75;
const char *const kImages = TW_SOURCE_DIR "/data/images";

QApplication &App()
{
    static int argc = 1;
    static char name[] = "history_bench";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto *a = new QApplication(argc, argv);
        // The look the program gives the screen: panel adjustment and the image lists.
        CreateNoxSystem();
        AppPaths::SetResourceDirOverride(QString::fromUtf8(kImages));
        NoxSystemRef().RegisterService(IImageLists::IID, std::make_shared<TImageLists>(QString::fromUtf8(kImages)));
        NoxSystemRef().RegisterService(IPanelAdjust::IID, std::make_shared<TNoxPanelAdjust>());
        return a;
    }();
    return *app;
}

std::string SampleValues()
{
    const IMemDataSetPtr v = testsupport::EuroValues();
    testsupport::AppendTotalLine(v, 2000000);
    return TdmDatabase::EncodeValues(v);
}

// The database of the run, filled once: kUsers employees and kCountings countings spread over the
// two years before kNow (one in eight anonymous), in one transaction through the module's procedure.
struct Store {
    testsupport::TempFolder folder{"tw-bench-history"};
    std::unique_ptr<TdmDatabase> db;
    std::vector<std::int32_t> users;

    Store()
    {
        const std::string path = folder.File("msdata.fdb");
        db = std::make_unique<TdmDatabase>(TDatabaseOptions{path});
        db->EnsureConnected();
        for (int i = 0; i < kUsers; ++i)
            users.push_back(db->AddUser("Employee " + std::to_string(i + 1)));
        db->Disconnect();
        fb::Connection c;
        c.setDatabaseName(path);
        c.setUser("sysdba");
        c.setPassword("quillfern");
        c.setConnected(true);
        fb::Transaction tr(c);
        fb::Statement s(c, tr);
        s.setSql("select ID from ADDCOUNTING( ?, ?, ?, ?, ?, ?, ? )");
        s.prepare();
        const std::string values = SampleValues();
        for (int i = 0; i < kCountings; ++i) {
            s.bindInteger(0, i % 8 == 0 ? -1 : users[static_cast<std::size_t>(i % kUsers)]);
            s.bindDateTime(1, kNow - 730.0 * (kCountings - i) / kCountings);
            s.bindString(2, values);
            s.bindString(3, "EUR");
            s.bindString(4, "Till " + std::to_string(i % 10));
            s.bindString(5, "Bakker & Zn.");
            s.bindInt64(6, 1000LL * (i % 5000));
            s.open();
            s.close();
        }
        tr.commit();
        c.setConnected(false);
        db->EnsureConnected();
    }
};

Store &TheStore()
{
    static Store store;
    return store;
}

// Mean seconds per iteration of the peers, for the screen benchmarks' ratio.
std::map<std::string, double> g_peerSeconds;

struct Stopwatch {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
};

// CPU seconds of the whole process (every thread, the database engine's included).
struct CpuStopwatch {
    std::clock_t start = std::clock();
    double Seconds() const { return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC; }
};

// Mean process CPU seconds per iteration of the report peer.
double g_peerCpuSeconds = 0;

void Finish(benchmark::State &state, double seconds, const char *peer, const char *self)
{
    const double mean = seconds / static_cast<double>(state.iterations());
    if (peer) {
        auto it = g_peerSeconds.find(peer);
        if (it != g_peerSeconds.end() && it->second > 0)
            state.counters["x_peer"] = mean / it->second;
    }
    if (self)
        g_peerSeconds[self] = mean;
    state.counters["peak_rss_MB"] = static_cast<double>(platform::PeakResidentBytes()) / (1024.0 * 1024.0);
}

// The screen's context: the store's database, no settings or scale, the dialogs (none comes up).
TScreenContext ScreenContext()
{
    static TDialogPrompts prompts;
    return {TheStore().db.get(), nullptr, nullptr, &prompts, [] { return kNow; }};
}

std::unique_ptr<TfraHistory> OpenScreen()
{
    auto screen = std::make_unique<TfraHistory>(nullptr, ScreenContext());
    screen->Grid()->SetChangeDelay(0);
    screen->resize(1280, 800);
    screen->show();
    QCoreApplication::processEvents();
    return screen;
}

// The entry of the fixed-period list (0 today ... 8 everything).
void ChoosePeriod(TfraHistory &screen, int entry) { screen.FixedPeriodCombo()->SetItemIndex(entry); }

// Runs the refresh timer at once and waits for it; the 350 ms of collecting changes are not the
// screen's work.
void RunRefresh(TfraHistory &screen)
{
    const int before = screen.FilterRefreshCount();
    while (screen.FilterRefreshCount() == before)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int IdField(const TfraHistory &screen) { return screen.Grid()->View()->DataSet()->FieldByName("ID"); }

// ---- peers ---------------------------------------------------------------------------------------

void BM_GetCountings(benchmark::State &state)
{
    App();
    TdmDatabase &db = *TheStore().db;
    double seconds = 0;
    for (auto _ : state) {
        const Stopwatch watch;
        IMemDataSetPtr countings = db.GetCountings();
        seconds += watch.Seconds();
        if (countings->RecordCount() != kCountings)
            state.SkipWithError("wrong number of countings");
        benchmark::DoNotOptimize(countings);
    }
    Finish(state, seconds, nullptr, "open");
}
BENCHMARK(BM_GetCountings)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A bare ForEach over the screen's view (its filter, nothing done per record) plus the grid's
// repaint; `employee` and `period` set the filter as the screen benchmark leaves it.
void ForEachRepaint(benchmark::State &state, bool employee, const char *self)
{
    App();
    auto screen = OpenScreen();
    ChoosePeriod(*screen, 8);
    RunRefresh(*screen);
    if (employee) {
        screen->UserCombo()->SetItemIndex(1);
        RunRefresh(*screen);
    }
    screen->RefreshTimer().setInterval(0);
    double seconds = 0;
    int visible = 0;
    for (auto _ : state) {
        const Stopwatch watch;
        visible = 0;
        screen->Grid()->View()->ForEach([&](TMemRecord &, bool &) { ++visible; });
        benchmark::DoNotOptimize(screen->Grid()->grab());
        seconds += watch.Seconds();
    }
    state.counters["rows"] = visible;
    Finish(state, seconds, nullptr, self);
}
void BM_ForEachRepaint_Employee(benchmark::State &state) { ForEachRepaint(state, true, "employee"); }
void BM_ForEachRepaint_Period(benchmark::State &state) { ForEachRepaint(state, false, "period"); }
BENCHMARK(BM_ForEachRepaint_Employee)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_ForEachRepaint_Period)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Two countings in the middle of the table: the report alternates between them.
std::int32_t ReportId(int n) { return kCountings / 2 + n % 2; }

void BM_BuildAndRenderReport(benchmark::State &state)
{
    App();
    TdmDatabase &db = *TheStore().db;
    // The page size and resolution the viewer gives the first page.
    auto screen = OpenScreen();
    ChoosePeriod(*screen, 8);
    RunRefresh(*screen);
    const int row = [&] {
        for (int r = 0; r < screen->Grid()->RowCount(); ++r)
            if (screen->Grid()->RecordOfRow(r)->GetInteger(IdField(*screen)) == ReportId(0))
                return r;
        return -1;
    }();
    screen->Grid()->setCurrentIndex(screen->Grid()->model()->index(row, 0));
    TPDFViewer &viewer = *screen->Viewer()->Viewer();
    if (viewer.PageInfos().empty()) {
        state.SkipWithError("no report shown");
        return;
    }
    const QSize size = viewer.PageInfos().front().Parts.front().Rect.size();
    const double dpiX = viewer.DpiX(), dpiY = viewer.DpiY();
    double seconds = 0, cpu = 0, cpuBuild = 0, cpuRead = 0, cpuRender = 0;
    int n = 0;
    // Like the viewer, each report replaces the previous one only once the new one is built: the
    // previous document, renderer and page are released at that point, not all together at the
    // end of an iteration, where the allocator would hand their memory back to the system and
    // fault it in again in the next one (a cost of this loop, not of rendering).
    struct Shown {
        std::unique_ptr<TPDFReader> document;
        std::unique_ptr<TPDFRenderer> renderer;
        QImage page;
    } shown;
    for (auto _ : state) {
        const Stopwatch watch;
        const CpuStopwatch cpuWatch;
        std::vector<std::string> lines; // the screen keeps the CSV lines too
        std::unique_ptr<std::stringstream> report = CountingReport(db, ReportId(++n), &lines);
        const double built = cpuWatch.Seconds();
        shown = Shown{};
        shown.document = std::make_unique<TPDFReader>(report->str());
        const double read = cpuWatch.Seconds();
        shown.renderer = std::make_unique<TPDFRenderer>();
        TPDFRenderer &renderer = *shown.renderer;
        renderer.SetDocument(shown.document.get());
        renderer.SetPage(0);
        // The viewer's cache format; the renderer writes every pixel of the destination.
        shown.page = QImage(size, QImage::Format_RGB888);
        QPainter painter(&shown.page);
        renderer.SetDevice(&painter, dpiX, dpiY);
        renderer.Render(shown.document->PageBox(0), QRect(QPoint(0, 0), size), 2);
        renderer.SetDevice(nullptr, dpiX, dpiY);
        painter.end();
        const double rendered = cpuWatch.Seconds();
        seconds += watch.Seconds();
        cpu += rendered;
        cpuBuild += built;
        cpuRead += read - built;
        cpuRender += rendered - read;
        benchmark::DoNotOptimize(shown.page);
    }
    const double iterations = static_cast<double>(state.iterations());
    g_peerCpuSeconds = cpu / iterations;
    state.counters["cpu_ms"] = 1e3 * cpu / iterations;
    state.counters["build_ms"] = 1e3 * cpuBuild / iterations;
    state.counters["read_ms"] = 1e3 * cpuRead / iterations;
    state.counters["render_ms"] = 1e3 * cpuRender / iterations;
    Finish(state, seconds, nullptr, "report");
}
BENCHMARK(BM_BuildAndRenderReport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// ---- the screen ----------------------------------------------------------------------------------

void BM_OpenHistory(benchmark::State &state)
{
    App();
    TheStore();
    double seconds = 0;
    for (auto _ : state) {
        const Stopwatch watch;
        auto screen = std::make_unique<TfraHistory>(nullptr, ScreenContext());
        screen->resize(1280, 800);
        screen->show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(screen->grab());
        seconds += watch.Seconds();
        state.counters["rows"] = screen->Grid()->RowCount();
    }
    Finish(state, seconds, "open", nullptr);
}
BENCHMARK(BM_OpenHistory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Everything shown, then one employee and the first in turn (the peer's filter is employee 1).
void BM_FilterEmployee(benchmark::State &state)
{
    App();
    auto screen = OpenScreen();
    ChoosePeriod(*screen, 8);
    RunRefresh(*screen);
    screen->RefreshTimer().setInterval(0);
    double seconds = 0;
    int n = 0;
    for (auto _ : state) {
        screen->UserCombo()->SetItemIndex(1 + (++n % 2));
        const Stopwatch watch;
        RunRefresh(*screen);
        benchmark::DoNotOptimize(screen->Grid()->grab());
        seconds += watch.Seconds();
    }
    state.counters["rows"] = screen->Grid()->RowCount();
    Finish(state, seconds, "employee", nullptr);
}
BENCHMARK(BM_FilterEmployee)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Everybody; "Everything" and "This year" in turn (the peer shows everything).
void BM_FilterPeriod(benchmark::State &state)
{
    App();
    auto screen = OpenScreen();
    screen->RefreshTimer().setInterval(0);
    double seconds = 0;
    int n = 0;
    for (auto _ : state) {
        ChoosePeriod(*screen, ++n % 2 ? 8 : 6);
        const Stopwatch watch;
        RunRefresh(*screen);
        benchmark::DoNotOptimize(screen->Grid()->grab());
        seconds += watch.Seconds();
    }
    state.counters["rows"] = screen->Grid()->RowCount();
    Finish(state, seconds, "period", nullptr);
}
BENCHMARK(BM_FilterPeriod)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_ShowReport(benchmark::State &state)
{
    App();
    auto screen = OpenScreen();
    ChoosePeriod(*screen, 8);
    RunRefresh(*screen);
    int rows[2] = {-1, -1};
    for (int r = 0; r < screen->Grid()->RowCount(); ++r)
        for (int k = 0; k < 2; ++k)
            if (screen->Grid()->RecordOfRow(r)->GetInteger(IdField(*screen)) == ReportId(k))
                rows[k] = r;
    TPDFViewer &viewer = *screen->Viewer()->Viewer();
    // The first report shows the hidden viewer, a one-time cost of the screen: not timed.
    screen->Grid()->setCurrentIndex(screen->Grid()->model()->index(rows[0], 0));
    QCoreApplication::processEvents();
    double seconds = 0, cpu = 0, cpuSelect = 0, cpuPaint = 0;
    int n = 0;
    for (auto _ : state) {
        const int renders = viewer.Cache().RenderCount();
        const Stopwatch watch;
        const CpuStopwatch cpuWatch;
        screen->Grid()->setCurrentIndex(screen->Grid()->model()->index(rows[++n % 2], 0));
        const double selected = cpuWatch.Seconds();
        // The screen's next update, as the event loop runs it: everything that changed (the viewer
        // with page 1, the grid's selection) painted into the window's backing store.
        QCoreApplication::sendPostedEvents(screen.get(), QEvent::UpdateRequest);
        const double painted = cpuWatch.Seconds();
        seconds += watch.Seconds();
        cpu += painted;
        cpuSelect += selected;
        cpuPaint += painted - selected;
        if (screen->ReportFileName().isEmpty() || viewer.Cache().RenderCount() != renders + 1 ||
            viewer.LastRepainted().isEmpty()) {
            state.SkipWithError("the report page was not rendered once and painted");
            return;
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = 1e3 * cpu / iterations;
    // Report built, read and laid out by the viewer / page 1 rendered and the screen painted.
    state.counters["select_ms"] = 1e3 * cpuSelect / iterations;
    state.counters["paint_ms"] = 1e3 * cpuPaint / iterations;
    if (g_peerCpuSeconds > 0)
        state.counters["x_peer_cpu"] = cpu / iterations / g_peerCpuSeconds;
    Finish(state, seconds, "report", nullptr);
}
BENCHMARK(BM_ShowReport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace
