// The record image and its conversions to and from the file form (the
// layout of each field's slot is described in workarea.h).
#pragma once

#include <cstdint>

#include "engine/dbf_file.h"

namespace qv {

struct WorkArea;

// An N/F field without decimals that is wider than 9 digits: its image slot
// is a 64-bit integer (a 32-bit one cannot hold every value it may store).
inline bool WideInteger(const FieldDescriptor& f) {
  return (f.type == 'N' || f.type == 'F') && f.decimals == 0 && f.length > 9;
}
// Bytes of a field's slot in the image.
uint16_t FieldImageSize(const FieldDescriptor& f);
uint16_t ComputeImageSize(const DbfControlBlock& table);
// File form (record buffer) to image, after every successful read.
void BufferToImage(WorkArea& wa);
// Image to file form, before every write; false (error 220 recorded, naming
// the field, the text and `routine`) when a date text is not a valid date,
// and the record buffer is then left as it was.
bool ImageToBuffer(WorkArea& wa, const char* routine = "REPLACE");
// Fills the image with every field's blank value, deletion mark false.
void BlankImage(WorkArea& wa);

}  // namespace qv
