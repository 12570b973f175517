#pragma once
// The framework's designer-data module: the feature tables of its data module key (nothing but
// the empty leading entry), the type module of its designer-data classes and the creators of
// the resource handles their Asset fields name. Registered once, first among the framework's
// classes, while the engine starts.

#include <cstdint>

// The framework's data module: feature functions and actions under 0x3b2807e4, the designer-data
// type module, then the generic, texture, string-table and data creators, in that order.
void RegisterFrameworkDataModule();

// The framework's designer-data classes by class hash: the class's descriptor in the framework's
// own module (found whether or not the module is registered), or null for a hash it does not hold.
struct TypeDescriptor;
const TypeDescriptor* FindFrameworkDataClass(uint32_t classHash);
