#include "engine/core/text_escape.h"

const TextEscape kTextEscapes[kTextEscapeCount] = {
    {kEscapeText, '\\', "\\\\", 2},
    {kEscapeText, '\t', "\\t", 2},
    {kEscapeText, '\n', "\\n", 2},
    {kEscapeText, '\r', "\\r", 2},
    {kEscapeText, '"', "\\\"", 2},
    {kEscapeMarkup, '&', "&amp;", 5},
    {kEscapeMarkup, '<', "&lt;", 4},
    {kEscapeMarkup, '>', "&gt;", 4},
    {kEscapeMarkupAttribute, '\'', "&apos;", 6},
    {kEscapeMarkupAttribute, '"', "&quot;", 6},
};

const TextEscape* FindTextEscape(uint32_t sets, char character)
{
    for (const TextEscape& escape : kTextEscapes) {
        if ((escape.set & sets) != 0 && escape.character == character)
            return &escape;
    }
    return nullptr;
}
