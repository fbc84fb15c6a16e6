// A list grid for the controls screenshot: an inner panel holding countings in every record state
// (each row filled with its state's colour), a fixed first column and the rows sorted by a header.
#pragma once

#include "visual/DataSetList.h"
#include "dataset/MemDataView.h"
#include "visual/NoxPanel.h"

#include <QtWidgets/QVBoxLayout>

#include <string>

struct ControlsSampleGrid {
    enum { fID, fEmployee, fTotal };

    TNoxPanel *pnlGrid;
    TDataSetList *lstCountings;
    IMemDataSetPtr countings = NewMemDataSet();
    dataview::IMemDataViewPtr view;

    ControlsSampleGrid(QWidget *parent, const QRect &geometry)
        : pnlGrid(new TNoxPanel(parent)), lstCountings(new TDataSetList(pnlGrid))
    {
        using namespace dataview;
        countings->AddField(mftInteger, "ID");
        countings->AddField(mftAnsiString, "EMPLOYEE");
        countings->AddField(mftCurrency, "TOTAL");
        // A hash index on ID. The state calls further down pass each row's ID, the same value
        // stored in this field.
        countings->AddIndex(fID, mikHash);
        struct Row {
            int id;
            const char *employee;
            std::int64_t total; // in 1/10000
            int state;
        };
        // The fourth value in each row is applied as that row's state once the view exists. Any
        // state other than mvsNormal or mvsEdited appears by number in the State column.
        const Row rows[] = {{1, "Anna", 1250000, mvsNormal}, {2, "Bert", 3120050, mvsEdited}, {3, "Carla", 875000, 3},
                            {4, "Dirk", 4410025, 4},         {5, "Eva", 2093000, 5},          {6, "Frank", 560075, 6},
                            {7, "Greta", 1999900, mvsNormal}};
        for (const Row &row : rows) {
            TMemRecord *r = countings->Append();
            r->SetInteger(fID, row.id);
            r->SetAnsiString(fEmployee, row.employee);
            // The currency is stored in 1/10000 units, so Anna's 1250000 is 125.0000 and Frank's
            // 560075 is 56.0075.
            r->SetCurrency(fTotal, row.total);
        }

        view = NewMemDataView(countings);
        // Adds a column bound to a single field and returns it by reference so the caller can set
        // further properties, as the Total column does with its alignment.
        auto column = [&](const char *caption, int field, int width, std::uint16_t options) -> TMemViewColumn & {
            TMemViewColumn &c = view->AddColumn();
            c.Caption = caption;
            c.Fields = {field};
            c.Width = width;
            c.Options = options;
            c.SetLocale("en_US");
            return c;
        };
        column("No.", fID, 40, mvoFixed);
        column("Employee", fEmployee, 90, mvoAutoSize);
        column("Total", fTotal, 90, 0).Alignment = TColumnAlignment::Right;
        // The State column is bound to fID only because a column needs a field. Its text comes
        // entirely from OnText, and it is excluded from sorting.
        TMemViewColumn &state = column("State", fID, 80, mvoNotSortable);
        state.OnText = [this](const TMemRecord &r) {
            const int s = view->GetState(&r);
            if (s == mvsEdited)
                return std::u16string(u"2 edited");
            // Example: state 4 gives "state 4", where the digit is built by counting the state up
            // from '0'.
            return s == mvsNormal ? std::u16string(u"1 normal") : u"state " + std::u16string(1, char16_t(u'0' + s));
        };
        // States can be set only on an existing view, so this loop runs after NewMemDataView and
        // after the columns are added.
        for (const Row &row : rows)
            view->SetStateInteger(row.id, row.state);

        pnlGrid->setObjectName(QStringLiteral("pnlGrid"));
        pnlGrid->SetCaption(QStringLiteral("Countings"));
        pnlGrid->SetTitleHeight(24);
        pnlGrid->SetTitleColor(QColor(0xA0, 0xA0, 0xA4)); // an inner panel's clMedGray
        pnlGrid->setGeometry(geometry);
        // Zero layout margins let the list fill whatever the panel's own title and borders leave
        // free.
        auto *layout = new QVBoxLayout(pnlGrid);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(lstCountings);
        lstCountings->setObjectName(QStringLiteral("lstCountings"));
        lstCountings->SetDefaultNodeHeight(20);
        lstCountings->SetView(view);
        // Column index 2 is Total. Sorting it descending puts Dirk (441.0025) first, then Bert
        // (312.0050), and ends with Frank (56.0075).
        lstCountings->SortByColumn(2, Qt::DescendingOrder); // as a click on "Total" twice
    }
};
