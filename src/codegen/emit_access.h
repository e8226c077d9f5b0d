#pragma once
// Frame and array access shared by the load and store emitters: values in
// the function frame, and the element address of frame and global arrays.
#include "codegen/emit_common.h"

namespace mvn {

// The "$1:"/"$2:" operand of an array with constant bounds.
struct ArrayShape {
  std::string_view rest;  // the array operand proper: a frame offset or a label
  std::uint16_t size = 0;
  std::uint16_t lower1 = 0;
  std::uint16_t count2 = 0;
  std::uint16_t lower2 = 0;
  int dimensions = 0;
  bool found = false;
};
ArrayShape parseArrayShape(std::string_view text);

// The value of a frame slot (size 1, 2, 4 or 5) into A, HL, DE:HL or the
// float registers; "*" before the offset reads through the pointer in the slot.
Status appendFrameValue(BackendContext& backend, AsmLines& out, std::string_view operand, int size);
// The element's address into HL, consuming the index temporaries.
Status appendFrameArrayAddress(BackendContext& backend, AsmLines& out, std::string_view operand);
Status appendGlobalArrayAddress(BackendContext& backend, AsmLines& out, std::string_view operand);
void appendSubtractLowerBound(AsmLines& out, std::uint16_t bound, std::string_view reg);
Status appendStaticArrayCall(BackendContext& backend, AsmLines& out, int mode, std::uint16_t size);

// The value store after an element address in HL, shared by the global and
// the frame array stores; `frame` selects the frame variant's value forms.
Status appendElementStore(BackendContext& backend, AsmLines& out, std::string_view suffix, std::string_view value,
                          bool frame);

#define MVN_EMITTER(name) Result<AsmLines> name(BackendContext&, LabelContext&, TextPool&, const Quad&)
MVN_EMITTER(emitParamLoad);
MVN_EMITTER(emitFastParamStringLoad);
MVN_EMITTER(emitParamArrayLoad);
MVN_EMITTER(emitParamArrayAddress);
MVN_EMITTER(emitArrayAddress);
MVN_EMITTER(emitParamAddress);
MVN_EMITTER(emitLoad);
MVN_EMITTER(emitArrayLoad);
MVN_EMITTER(emitStore);
MVN_EMITTER(emitArrayStore);
MVN_EMITTER(emitParamStore);
MVN_EMITTER(emitParamArrayStore);
#undef MVN_EMITTER

}  // namespace mvn
