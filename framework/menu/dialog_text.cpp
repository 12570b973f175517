#include "framework/menu/dialog_text.h"

#include "engine/overlays/string_overlay.h"
#include "engine/resources/small_resources.h"
#include "framework/menu/menu_user_hooks.h"

namespace {

// Appends one character while there is room for it and the terminator.
struct TextSink {
    char16_t* out;
    int32_t capacity;
    int32_t length = 0;

    void Put(char16_t c)
    {
        if (length + 1 < capacity)
            out[length++] = c;
    }
};

void PutNumber(TextSink& sink, int32_t number)
{
    char digits[12];
    int count = 0;
    // Widened, so the smallest value can be negated.
    int64_t value = number;
    const bool negative = value < 0;
    if (negative)
        value = -value;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (negative)
        sink.Put(u'-');
    while (count > 0)
        sink.Put(char16_t(digits[--count]));
}

void PutText(TextSink& sink, const char* text)
{
    if (text == nullptr)
        return;
    for (; *text != '\0'; ++text)
        sink.Put(char16_t(static_cast<unsigned char>(*text)));
}

} // namespace

int32_t FormatDialogText(char16_t* out, int32_t capacity, const char16_t* format, int32_t number, const char* text)
{
    if (out == nullptr || capacity <= 0)
        return 0;
    TextSink sink{out, capacity};
    for (const char16_t* p = format; p != nullptr && *p != 0; ++p) {
        if (*p != u'%') {
            sink.Put(*p);
            continue;
        }
        const char16_t next = p[1];
        if (next == u'd' || next == u'i') {
            PutNumber(sink, number);
            ++p;
        } else if (next == u's' || next == u'S') {
            PutText(sink, text);
            ++p;
        } else if (next == u'l' && p[2] == u's') {
            PutText(sink, text);
            p += 2;
        } else if (next == u'%') {
            sink.Put(u'%');
            ++p;
        } else {
            sink.Put(u'%');
        }
    }
    out[sink.length] = 0;
    return sink.length;
}

namespace {

const char16_t* InsertFormattedText(korvex::overlay::BehaviourStringOverlay*, uint32_t variableId, int maximum,
                                    const char16_t* argument, int, uintptr_t user)
{
    const auto* binding = reinterpret_cast<const DialogFormatterBinding*>(user);
    if (binding == nullptr || binding->formatter == nullptr)
        return nullptr;
    static char16_t buffer[korvex::overlay::kStringInsertUnits + 1];
    constexpr int kLimit = korvex::overlay::kStringInsertUnits;
    const int units = maximum < 0 ? 0 : (maximum > kLimit ? kLimit : maximum);
    buffer[0] = 0;
    const uint32_t written = binding->formatter(buffer, uint32_t(units) + 1, variableId, argument, binding->context);
    buffer[written < uint32_t(units) ? written : uint32_t(units)] = 0;
    return buffer;
}

} // namespace

void BindDialogFormatter(korvex::overlay::BehaviourStringOverlay* overlay, const DialogFormatterBinding* binding)
{
    if (overlay == nullptr)
        return;
    if (binding == nullptr || binding->formatter == nullptr) {
        if (overlay->insertionCallback == &InsertFormattedText) {
            overlay->insertionCallback = nullptr;
            overlay->insertionUser = 0;
        }
        return;
    }
    overlay->insertionCallback = &InsertFormattedText;
    overlay->insertionUser = reinterpret_cast<uintptr_t>(binding);
}

void SetDialogText(korvex::overlay::BehaviourStringOverlay* overlay, uint32_t tableHash, uint32_t key,
                   const DialogFormatterBinding* formatter)
{
    if (overlay == nullptr)
        return;
    overlay->SetText(nullptr);
    if (auto* table = dynamic_cast<StringTableResource*>(GetMenuUserHooks().StringTable(tableHash))) {
        overlay->SetStringTable(table, key, 0);
    } else {
        // The overlay lets its table go too: it would fetch the previous dialog's text again.
        overlay->SetStringTable(nullptr, 0, 0);
        overlay->SetText(nullptr);
    }
    BindDialogFormatter(overlay, formatter);
}
