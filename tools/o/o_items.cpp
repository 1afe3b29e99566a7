#include "tools/tools.h"

const FixKind FIX_KINDS[5] = {
    {IT_FIX_OFFSET, "offset"},   {IT_FIX_RELATIVE, "relative"}, {IT_FIX_POINTER, "pointer"},
    {IT_FIX_BASE, "base"},       {IT_FIX_INDIRECT, "indirect"},
};

const char* fix_kind_word(uint8_t tag) {
    for (const FixKind& kind : FIX_KINDS)
        if (kind.tag == tag) return kind.word;
    return nullptr;
}
