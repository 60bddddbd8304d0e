// Field access and record modification on the current work area.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// Field catalogue.
uint8_t FieldCount();
std::string Field(int n);
int FieldNo(const std::string& name);
char FieldType(int n);
uint8_t FieldLen(int n);
uint8_t FieldDec(int n);
uint8_t* FieldAddress(int n);  // 0 gives the deletion mark
bool Deleted();

// Record changes.
void ClearRecord();
void Replace();
void Append();
void DeleteRec();
void RecallRec();
std::string Peek(int field, int32_t record);
void Poke(const std::string& text, int field, int32_t record);
// Drops the Peek cache (when its table closes).
void ReleasePeekCache(const std::string& alias);

// Typed access to the record image of the current work area (field numbers
// from 1). Texts are in the engine's ANSI form; dates are the image's date
// text in the current layout.
std::string GetString(int n);         // C as stored (trailing blanks kept), D date text
void SetString(int n, const std::string& value);
double GetNumber(int n);              // N and F
void SetNumber(int n, double value);
bool GetLogical(int n);
void SetLogical(int n, bool value);
int32_t GetMemoRef(int n);
void SetMemoRef(int n, int32_t block);
// Makes field n blank (spaces on write, as APPEND BLANK leaves it; the
// image holds the blank value: 0, .F., the blank date, spaces).
void SetBlank(int n);
// Field n's image was written directly (FieldAddress): the write-back
// stores its value even when it reads as before.
void MarkFieldSet(int n);

}  // namespace qv
