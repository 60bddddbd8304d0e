/*
 * Passes the data link's notices (active state, data set change, editing state) on to the
 * navigator, and carries out a navigator button on the linked data set. DoAction does nothing when
 * there is no data set or the data set is inactive.
 */
#include "controls/nav_link.h"

#include "controls/qv_data_access.h"
#include "dataset/ui_services.h"

namespace qv {

TNavDataLink::~TNavDataLink() = default;

// Both defer to the data link's own state.
bool TNavDataLink::Bof() const { return db::DataLink::Bof(); }
bool TNavDataLink::Eof() const { return db::DataLink::Eof(); }

void TNavDataLink::ActiveChanged() { navigator_->ActiveChanged(); }
void TNavDataLink::DataSetChanged() { navigator_->DataChanged(); }
void TNavDataLink::EditingChanged() { navigator_->EditingChanged(); }

void TNavDataLink::DoAction(TNavigateBtn button, bool confirmDelete, bool confirmRestore) {
  db::DataSet* ds = GetDataSet();
  if (!ds || ds->State() == db::dsInactive) return;
  switch (button) {
    case nbFirst: ds->First(); break;
    case nbPrior: ds->Prior(); break;
    case nbNext: ds->Next(); break;
    case nbLast: ds->Last(); break;
    case nbInsert: ds->Insert(); break;
    case nbDelete:
      // A data set that cannot be modified ignores Delete.
      if (!ds->CanModify()) break;
      // These data sets toggle a deletion flag instead of removing the record, each way asking
      // only when its confirm flag is set.
      if (QvIsQvDataSet(ds)) {
        if (QvRecordDeleted(ds)) {
          if (!confirmRestore || Ui().Confirm("Restore Record ?")) QvSetRecordDeleted(ds, false);
        } else if (!confirmDelete || Ui().Confirm("Delete Record ?")) {
          QvSetRecordDeleted(ds, true);
        }
      } else if (!confirmDelete || Ui().Confirm("Delete Record ?")) {
        // Any other data set removes the record.
        ds->Delete();
      }
      break;
    case nbEdit: ds->Edit(); break;
    case nbPost: ds->Post(); break;
    case nbCancel: ds->Cancel(); break;
    case nbRefresh: ds->Refresh(); break;
  }
}

}  // namespace qv
