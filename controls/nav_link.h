// TNavDataLink: how the navigator follows its dataset and acts on it.
#pragma once

#include "controls/qv_navigator.h"
#include "controls/qv_datalink.h"

namespace qv {

class TNavDataLink : public TQvDataLink {
 public:
  explicit TNavDataLink(TQvNavigator* navigator) : navigator_(navigator) {}
  ~TNavDataLink() override;

  bool Bof() const;
  bool Eof() const;
  // A button's action on the dataset.
  void DoAction(TNavigateBtn button, bool confirmDelete, bool confirmRestore);

 protected:
  void ActiveChanged() override;
  void DataSetChanged() override;
  void EditingChanged() override;

 private:
  TQvNavigator* navigator_;
};

}  // namespace qv
