#pragma once
// The description of a save and the framework's save-information object, which names each
// user's save file after the product title and the user's index ("Wendral 2.save"), so that
// the users' saves never overwrite each other.

#include <cstddef>
#include <cstdint>

class CUser;

// What the save storage writes: the file name (a text the filler keeps alive), the string ids
// of the save's name and description texts, and two values of the caller.
struct SaveDescription {
    const char* fileName;
    const char* nameTextId;
    const char* descriptionTextId;
    int32_t firstValue;
    int32_t secondValue;
};

// The menus' save information: fills a description with the default file name "Save".
class SaveInfoBase {
public:
    virtual ~SaveInfoBase() = default;
    // Clears the description, then fills it. 0 (and a message) without a description.
    virtual int BuildSaveName(SaveDescription* description, void* context, const CUser* user, int32_t firstValue,
                              int32_t secondValue);
};

// A file name with its terminator.
constexpr size_t kSaveFileNameSize = 32;
// Users with a file name of their own at once: the four local users and the online ones.
constexpr uint32_t kSaveNameSlots = 16;

// "<title> <index>.save", the title cut so that the ending always fits: a long title still
// gives every user a file of their own. The title is text, never a format. Answers the length.
size_t FormatSaveFileName(char (&out)[kSaveFileNameSize], const char* title, int32_t userIndex);

// The framework's save information: the base's fill, then the file name made from the
// platform application record's product title and the user's index (0 without a user).
class GameSaveInfo : public SaveInfoBase {
public:
    // 0 (and a message) without a description, or when kSaveNameSlots other users already
    // hold a name: the description then keeps the default file name.
    int BuildSaveName(SaveDescription* description, void* context, const CUser* user, int32_t firstValue,
                      int32_t secondValue) override;

    // The name last built for the user index; null before one was.
    const char* SaveName(int32_t userIndex) const;

private:
    // One buffer per user index: a later description for another user never redirects a
    // description still waiting to be written.
    struct Slot {
        bool used = false;
        int32_t userIndex = 0;
        char name[kSaveFileNameSize] = {};
    };
    Slot slots_[kSaveNameSlots];
};
