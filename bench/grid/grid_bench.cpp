// The list grid over 100,000 countings-like records against the same rows in a
// QStandardItemModel behind a QSortFilterProxyModel: building the rows (Refresh) and a header-click
// sort, and the memory each row costs beyond the dataset.
#include "visual/DataSetList.h"
#include "dataset/MemDataView.h"

#include <QtGui/QStandardItemModel>
#include <QtCore/QSortFilterProxyModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTableView>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

// Live heap bytes, counted by replacing the global allocation functions of this program.
namespace {
// Signed and atomic, because allocations can come from any thread and a delete can bring the value
// down.
std::atomic<std::int64_t> g_liveBytes{0};
// Each block begins with a header of this size that stores the requested size; using the largest
// fundamental alignment keeps the returned pointer aligned as malloc's is.
constexpr std::size_t kHeader = alignof(std::max_align_t);
} // namespace

// For example, with a 16-byte header, new(24) mallocs 40 bytes, stores 24 at the start, adds 24 to
// the count and returns block+16.
void *operator new(std::size_t size)
{
    void *block = std::malloc(size + kHeader);
    if (!block)
        throw std::bad_alloc();
    *static_cast<std::size_t *>(block) = size;
    g_liveBytes += static_cast<std::int64_t>(size);
    return static_cast<char *>(block) + kHeader;
}
// Steps back over the header to read the size that new stored, and frees the whole malloc block.
void operator delete(void *p) noexcept
{
    if (!p)
        return;
    void *block = static_cast<char *>(p) - kHeader;
    g_liveBytes -= static_cast<std::int64_t>(*static_cast<std::size_t *>(block));
    std::free(block);
}
// The array forms forward to the single forms, so every block carries the same header.
void *operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void *p) noexcept { operator delete(p); }
// The size argument is ignored, because the header already holds the size that was counted.
void operator delete(void *p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void *p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace dataview;

// The number of rows in the shared dataset and the divisor of bytes_per_row.
constexpr int kRows = 100000;
// Field numbers in the order Countings adds its fields.
enum { fID, fUser, fWhen, fValuta, fDrawer, fCompany, fTotal };
const char *const kValuta[] = {"EUR", "USD", "GBP", "CHF", "DKK"};

// argc and argv are static because QApplication keeps references to them. The offscreen platform
// is set before construction, so no display is needed.
QApplication &App()
{
    static int argc = 1;
    static char name[] = "grid_bench";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Built once and shared by every grid benchmark; views and peers read it without changing it.
const IMemDataSetPtr &Countings()
{
    static const IMemDataSetPtr ds = [] {
        IMemDataSetPtr d = NewMemDataSet();
        d->AddField(mftInteger, "ID");
        d->AddField(mftInteger, "USERID");
        d->AddField(mftDouble, "WHEN");
        d->AddField(mftAnsiString, "VALUTA");
        d->AddField(mftAnsiString, "CASHDRAWER");
        d->AddField(mftAnsiString, "COMPANYNAME");
        d->AddField(mftCurrency, "TOTALVALUE");
        d->AddIndex(fID, mikHash);
        std::uint32_t seed = 12345;
        // A fixed-seed linear congruential step, so every run builds the same rows.
        auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        for (int id = 1; id <= kRows; ++id) {
            TMemRecord *r = d->Append();
            r->SetInteger(fID, id);
            r->SetInteger(fUser, static_cast<int>(next() % 40));
            // Times fall between 44000.000 and 45999.999 in steps of 0.001.
            r->SetDouble(fWhen, 44000.0 + (next() % 2000000) / 1000.0);
            r->SetAnsiString(fValuta, kValuta[next() % 5]);
            r->SetAnsiString(fDrawer, "Till " + std::to_string(next() % 12));
            r->SetAnsiString(fCompany, "Shop");
            r->SetCurrency(fTotal, static_cast<std::int64_t>(next() % 100000000) * 100);
        }
        return d;
    }();
    return ds;
}

// Each call makes a new view over the shared dataset. The columns follow field order, so column
// index equals field number, which the header-sort benchmarks use.
IMemDataViewPtr CountingsView()
{
    IMemDataViewPtr view = NewMemDataView(Countings());
    const std::pair<const char *, int> columns[] = {{"BatchID", fID},      {"Name", fUser},     {"When", fWhen},
                                                    {"Currency", fValuta}, {"Drawer", fDrawer}, {"Company", fCompany},
                                                    {"Total", fTotal}};
    for (auto [caption, field] : columns) {
        TMemViewColumn &c = view->AddColumn();
        c.Caption = caption;
        c.Fields = {field};
        c.SetLocale("en_US");
        if (field == fWhen)
            c.Options = mvoDateTime;
    }
    return view;
}

// The peer: every cell an item with its text (numbers as numbers, so they sort as numbers).
void FillPeer(QStandardItemModel &model, const IMemDataViewPtr &view)
{
    // Clearing first makes every call rebuild all 100,000 rows, as Refresh does.
    model.clear();
    model.setColumnCount(view->ColumnCount());
    for (TMemRecord *r = Countings()->First(); r; r = r->Next()) {
        QList<QStandardItem *> row;
        row.reserve(view->ColumnCount());
        for (int c = 0; c < view->ColumnCount(); ++c) {
            auto *item = new QStandardItem();
            const int field = view->Column(c).FirstField();
            switch (r->Owner()->FieldType(field)) {
            case mftInteger:
                item->setData(r->GetInteger(field), Qt::DisplayRole);
                break;
            case mftAnsiString:
                item->setData(QString::fromStdString(r->GetAnsiString(field)), Qt::DisplayRole);
                break;
            // The double and currency fields: the formatted view text is shown, and the raw number
            // goes under UserRole for sorting.
            default: {
                const std::u16string text = view->GetColumnText(*r, c);
                item->setData(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())), Qt::DisplayRole);
                // The currency's raw integer is converted to double; the double field is stored as
                // is.
                item->setData(field == fTotal ? static_cast<double>(r->GetCurrency(field)) : r->GetDouble(field),
                              Qt::UserRole);
            }
            }
            row.append(item);
        }
        model.appendRow(row);
    }
}

void BM_GridRefresh(benchmark::State &state)
{
    App();
    const IMemDataViewPtr view = CountingsView();
    // The two readings bracket only the list's construction and SetView; the timed Refreshes do
    // not change bytes_per_row.
    const std::int64_t before = g_liveBytes.load();
    auto list = std::make_unique<TDataSetList>();
    list->resize(800, 600);
    list->SetView(view);
    const std::int64_t after = g_liveBytes.load();
    for (auto _ : state) {
        list->Refresh();
        benchmark::DoNotOptimize(list->RowCount());
    }
    state.counters["rows"] = list->RowCount();
    state.counters["bytes_per_row"] = static_cast<double>(after - before) / kRows;
}
BENCHMARK(BM_GridRefresh)->Unit(benchmark::kMillisecond);

void BM_PeerRefresh(benchmark::State &state)
{
    App();
    const IMemDataViewPtr view = CountingsView();
    // This reading comes before the model, proxy, table and first fill, so all of their heap
    // counts toward bytes_per_row.
    const std::int64_t before = g_liveBytes.load();
    QStandardItemModel model;
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    QTableView table;
    table.resize(800, 600);
    table.setModel(&proxy);
    FillPeer(model, view);
    const std::int64_t after = g_liveBytes.load();
    for (auto _ : state) {
        FillPeer(model, view);
        benchmark::DoNotOptimize(proxy.rowCount());
    }
    state.counters["rows"] = proxy.rowCount();
    state.counters["bytes_per_row"] = static_cast<double>(after - before) / kRows;
}
BENCHMARK(BM_PeerRefresh)->Unit(benchmark::kMillisecond);

// A header click on the Total column (Currency), alternating the direction as repeated clicks do.
void BM_GridHeaderSort(benchmark::State &state)
{
    App();
    const int column = static_cast<int>(state.range(0));
    TDataSetList list;
    list.resize(800, 600);
    list.SetView(CountingsView());
    for (auto _ : state) {
        // Emits the header's click signal directly, as a mouse click on that section would.
        emit list.horizontalHeader()->sectionClicked(column);
        benchmark::DoNotOptimize(list.SortOrder());
    }
}
BENCHMARK(BM_GridHeaderSort)->Arg(fTotal)->Arg(fValuta)->Unit(benchmark::kMillisecond);

void BM_PeerHeaderSort(benchmark::State &state)
{
    App();
    const int column = static_cast<int>(state.range(0));
    QStandardItemModel model;
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    // Total sorts on the numeric UserRole; Currency sorts on the display string.
    proxy.setSortRole(column == fTotal ? Qt::UserRole : Qt::DisplayRole);
    proxy.setSortLocaleAware(true); // the grid compares strings by the locale too
    QTableView table;
    table.resize(800, 600);
    table.setModel(&proxy);
    table.setSortingEnabled(true);
    FillPeer(model, CountingsView());
    Qt::SortOrder order = Qt::AscendingOrder;
    for (auto _ : state) {
        table.horizontalHeader()->setSortIndicator(column, order); // what a header click does
        // Flips the order so that consecutive iterations sort in opposite directions.
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        benchmark::DoNotOptimize(proxy.rowCount());
    }
}
BENCHMARK(BM_PeerHeaderSort)->Arg(fTotal)->Arg(fValuta)->Unit(benchmark::kMillisecond);

} // namespace
