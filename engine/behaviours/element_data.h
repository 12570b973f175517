#pragma once
// Designer data of behaviours that hold arrays of elements (cell arrays, nav-mesh edges and
// faces): one entity-class record names the class for every element, and each element may
// follow with a value block of its own, read into the element's own instance or skipped.

#include <cstdint>

class CQEntityClass;
class CQMode_World;

// The class record of an array of elements.
struct ElementClass {
    // The template every element's instance is made from; null when the record names no
    // class or the class cannot be had. Held with one reference.
    CQEntityClass* instance = nullptr;
    // The record names a class and says its elements carry value blocks: with no template the
    // blocks are still there to be passed over.
    bool blocksFollow = false;
};

// Looks at the record's name and the value after it without consuming them (blocks follow
// when the name is a class and the value, as a decimal integer, is not 0), then reads the
// record from the world's reader without its values.
ElementClass ReadElementClass(CQMode_World* world);
// One element's instance, holding one reference for the caller, or null. A shared template is
// taken as it is and nothing is read; any other template is copied without its values, then
// the element's block (name hash, class hash, value count, values) is read into the copy when
// the class hash is the copy's and skipped otherwise. Without a template a block that follows
// is skipped.
CQEntityClass* ReadElementInstance(CQMode_World* world, const ElementClass& elementClass);
// Lets the template go.
void ReleaseElementClass(ElementClass* elementClass);
