// The compiled form of a dBASE expression: the postfix program, the field
// bindings and the work stack that the evaluator runs it on.
//
// Internal to the expression unit (parser.cpp, evaluator.cpp,
// functions.cpp); other units see only ExprHandle's public fields.
#pragma once

#include <cstdint>

namespace qv::expr {

// Type tags of values, as the compiler and the program name them.
enum TypeTag : int32_t {
  tagNone = 0,
  tagC = 331,  // character
  tagN = 332,  // numeric
  tagL = 333,  // logical
  tagD = 334,  // date (day number)
  tagM = 335,  // memo
};

// Token codes. A function's token code is also its operation code.
enum Token : int32_t {
  tkEnd = 0,
  tkABS = 257,
  tkASC = 259,
  tkAT = 261,
  tkCDOW = 264,
  tkCHR = 266,
  tkCMONTH = 267,
  tkCTOD = 269,
  tkDATE = 270,
  tkDAY = 271,
  tkDELETED = 272,
  tkDOW = 274,
  tkDTOC = 275,
  tkDTOS = 277,
  tkIIF = 283,
  tkINT = 284,
  tkLEFT = 288,
  tkLEN = 289,
  tkLOWER = 292,
  tkLTRIM = 293,
  tkMAX = 294,
  tkMIN = 295,
  tkMOD = 296,
  tkMONTH = 297,
  tkRECNO = 300,
  tkREPLICATE = 301,
  tkRIGHT = 302,
  tkROUND = 303,
  tkRTRIM = 305,
  tkSOUNDEX = 308,
  tkSPACE = 310,
  tkSTR = 311,
  tkSTUFF = 312,
  tkSUBSTR = 313,
  tkTRIM = 316,
  tkUPPER = 318,
  tkVAL = 319,
  tkYEAR = 320,
  tkFieldC = 321,  // FIELD_C .. FIELD_M
  tkFieldN = 322,
  tkFieldL = 323,
  tkFieldD = 324,
  tkFieldM = 325,
  tkAFieldC = 326,  // AFIELD_C .. AFIELD_M (aliased)
  tkAFieldN = 327,
  tkAFieldL = 328,
  tkAFieldD = 329,
  tkAFieldM = 330,
  tkString = 331,
  tkNumber = 332,
  tkUnknownWord = 336,  // "$EOT$": no keyword matched
  tkFalse = 337,
  tkTrue = 338,
  tkNot = 339,
  tkOr = 340,
  tkAnd = 341,
  tkNE = 342,
  tkLE = 343,
  tkGE = 344,
  tkEQEQ = 345,
  tkContains = 346,
};

// Operation codes of the program besides the function codes above.
enum Opcode : int32_t {
  opEnd = -1,
  opPush = 0,
  opAddN = 347,
  opAddND = 348,
  opAddDN = 349,
  opConcat = 350,
  opSubN = 351,
  opSubDN = 352,
  opSubDD = 353,
  opConcatTrim = 354,
  opMul = 355,
  opDiv = 356,
  opPow = 357,
  opEqN = 358,
  opEqD = 359,
  opEqC = 360,
  opEqL = 361,
  opEqEqC = 362,
  opContains = 363,
  opGtN = 364,
  opGtD = 365,
  opGtC = 366,
  opLtN = 367,
  opLtD = 368,
  opLtC = 369,
  opNeN = 370,
  opNeD = 371,
  opNeC = 372,
  opNeL = 373,
  opLeN = 374,
  opLeD = 375,
  opLeC = 376,
  opGeN = 377,
  opGeD = 378,
  opGeC = 379,
  opOr = 380,
  opAnd = 381,
  opNot = 382,
  opNeg = 383,
  // DTOS of a date field, fused: a valid stored date is its own DTOS.
  opFieldDtos = 400,
};

// A field the expression reads: bound at compile time to one work area and
// to the open table that was there (its serial). When the area has since
// been closed or opened again, the reference is stale and reads blank.
struct FieldRef {
  int area = 0;            // 1..35
  uint64_t serial = 0;     // WorkArea::serial at compile time
  int ordinal = 0;         // 1-based field number
  uint16_t offset = 0;     // in the record buffer (0 = deletion flag)
  uint16_t length = 0;
  uint8_t decimals = 0;
  char type = 'C';         // C N L D M (F reads as N)
  bool released = false;   // the area closed (ReleaseArea)
};

// One instruction. For opPush: `type` is the tag of the pushed value and
// `num`, `logical` or the literal (offset and length in the handle's
// constants) the value. For field operations `index` selects the FieldRef.
// `argc` is the operand count (STR has three forms).
struct Instr {
  int32_t op = opEnd;
  int32_t argc = 0;
  int32_t type = tagNone;
  uint32_t index = 0;  // field reference, or literal offset
  uint32_t length = 0; // literal length
  union {
    double num;
    int32_t logical;
  };
  Instr() : num(0.0) {}
};

// One work-stack entry. Numbers and dates are doubles, logicals 32-bit
// integers (both at the start of the entry, so a result pointer to an
// entry points at the value); character values live in the handle's pool
// at `off` with `len` bytes and a terminating NUL.
struct Slot {
  union {
    double num;
    int32_t logical;
  };
  uint32_t off;
  uint32_t len;
  Slot() : num(0.0), off(0), len(0) {}
};

}  // namespace qv::expr
