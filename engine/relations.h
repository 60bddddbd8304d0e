// Relations, WHILE ranges and Locate.
//
// A relation is a procedure run after every move of its work area (to
// reposition detail tables); a WHILE range is a logical expression at whose
// first false record SKIP stops as at the end of the table; Locate and
// Continue search a table sequentially for a field value.
#pragma once

#include <functional>
#include <string>

namespace qv {

void Set_Relation_To(std::function<void()> procedure);
// Runs the current work area's relation (after every move).
void RunRelation();
void Set_While_To(const std::string& expression);
// A WHILE range given as a function (the dataset layer's own test).
void Set_While_Func(std::function<bool()> test);
bool IsWhileOn();
bool InWhileRange();
// Fields separated by ";", each optionally followed by " NOCASE", " EXACT"
// or " CONTAINED". The value is given as text and read by the field's type
// (a date text, a number, T/F for logicals).
bool Locate(const std::string& fields, const std::string& value, bool noCase = false, bool exact = false);
bool Continue();

}  // namespace qv
