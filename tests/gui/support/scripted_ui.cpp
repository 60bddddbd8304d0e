/*
 * Implements ScriptedUi, which records every UI request and answers it at once. The constructor
 * installs this object through qv::SetUi and keeps the services it replaced; the destructor puts
 * them back. Nested instances therefore restore correctly only when they end in reverse order of
 * creation. Every override appends one UiCall to calls. Confirm and MessageDialog take an answer
 * from the front of answers only when it has the matching type; otherwise they use a default.
 * OpenProgress shares one ProgressRecord between the progress list and the window it returns.
 */
#include "scripted_ui.h"

#include <cctype>

namespace qvtest {

namespace {

class RecordedProgress final : public qv::ProgressWindow {
 public:
  explicit RecordedProgress(std::shared_ptr<ProgressRecord> record) : record_(std::move(record)) {}
  // The record is shared, so closing a window that outlives the ScriptedUi still writes to valid
  // memory.
  ~RecordedProgress() override { record_->open = false; }
  void Step() override { ++record_->steps; }

 private:
  std::shared_ptr<ProgressRecord> record_;
};

// Takes the first space-separated word and returns the letter after its '&', or the word's first
// letter when there is none, in upper case. For example, " &Yes &No" gives 'Y', "Cancel" gives
// 'C', "ab&" gives 'A', and a blank string gives 'O'.
char FirstHotKey(const std::string& buttons) {
  size_t start = buttons.find_first_not_of(' ');
  if (start == std::string::npos) return 'O';
  size_t end = buttons.find(' ', start);
  std::string word = buttons.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t amp = word.find('&');
  char c = (amp != std::string::npos && amp + 1 < word.size()) ? word[amp + 1] : word[0];
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

}  // namespace

ScriptedUi::ScriptedUi() : previous_(qv::SetUi(this)) {}

ScriptedUi::~ScriptedUi() { qv::SetUi(previous_); }

int ScriptedUi::Count(UiCall::Kind kind) const {
  int n = 0;
  for (const UiCall& c : calls)
    if (c.kind == kind) ++n;
  return n;
}

UiCall ScriptedUi::Last(UiCall::Kind kind) const {
  for (auto it = calls.rbegin(); it != calls.rend(); ++it)
    if (it->kind == kind) return *it;
  // No call of this kind gives a record whose kind is set and whose texts are all empty.
  return UiCall{kind, {}, {}, {}, {}};
}

void ScriptedUi::ShowMessage(const std::string& text) {
  calls.push_back({UiCall::Message, text, {}, {}, {}});
}

bool ScriptedUi::Confirm(const std::string& text) {
  calls.push_back({UiCall::Confirm, text, {}, {}, {}});
  // A char at the front is left in place for a later MessageDialog, and Confirm falls back to
  // true.
  if (!answers.empty() && std::holds_alternative<bool>(answers.front())) {
    bool answer = std::get<bool>(answers.front());
    answers.pop_front();
    return answer;
  }
  return true;
}

char ScriptedUi::MessageDialog(const std::string& caption, const std::string& icon,
                               const std::string& message, const std::string& buttons) {
  calls.push_back({UiCall::Dialog, message, caption, icon, buttons});
  if (!answers.empty() && std::holds_alternative<char>(answers.front())) {
    char answer = std::get<char>(answers.front());
    answers.pop_front();
    return answer;
  }
  return FirstHotKey(buttons);
}

void ScriptedUi::HandleException(const std::string& text) {
  calls.push_back({UiCall::Exception, text, {}, {}, {}});
}

void ScriptedUi::ShowHalt(const std::string& report) {
  calls.push_back({UiCall::Halt, report, {}, {}, {}});
}

std::unique_ptr<qv::ProgressWindow> ScriptedUi::OpenProgress(const std::string& caption) {
  calls.push_back({UiCall::Progress, {}, caption, {}, {}});
  auto record = std::make_shared<ProgressRecord>();
  record->caption = caption;
  progress.push_back(record);
  return std::make_unique<RecordedProgress>(record);
}

}  // namespace qvtest
