#pragma once
// Filling a screen dialog's 16-bit text template. The template comes from a string table and
// the names from the online service, so neither is trusted: the result is cut to the buffer
// and always terminated, and only the conversions below are expanded.

#include "framework/base/framework_messages.h"

#include <cstdint>

// Copies the format into out (capacity characters, terminator included), replacing %d and %i
// with the number, %s, %S and %ls with the 8-bit text (nothing for null) and %% with one %;
// any other % sequence is copied as it stands. Answers the characters written before the
// terminator (0 and nothing written for a null or empty buffer).
int32_t FormatDialogText(char16_t* out, int32_t capacity, const char16_t* format, int32_t number, const char* text);

// A dialog's formatter and its context, as its text overlays ask them for the text of each
// placeholder when they are drawn. The owner keeps the binding where it is while an overlay
// is bound to it.
struct DialogFormatterBinding {
    ScreenDialogTextProvider formatter = nullptr;
    void* context = nullptr;
};

namespace korvex::overlay {
class BehaviourStringOverlay;
}

// Binds the overlay's placeholders to the binding (a binding without a formatter, or none,
// unbinds them). The formatter writes into a buffer of the overlay's insertion limit and its
// text is always cut there and terminated, whatever length it answers.
void BindDialogFormatter(korvex::overlay::BehaviourStringOverlay* overlay, const DialogFormatterBinding* binding);

// Sets one text overlay from a reference {string-table name hash, string key hash}: its text
// is reset, then taken from the table found by the name hash (the framework package first),
// or left empty when no such table is loaded; then its placeholders are bound to the
// formatter. Nothing without an overlay.
void SetDialogText(korvex::overlay::BehaviourStringOverlay* overlay, uint32_t tableHash, uint32_t key,
                   const DialogFormatterBinding* formatter);
