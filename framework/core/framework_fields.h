#pragma once
// Reading a designer-data record's value by the name hash of its field: the framework's code
// asks its settings records for single values, wherever the class (or one of its bases) placed
// them at the program's width.

#include <cstdint>

class CQEntityClass;

// The field's address in the record's attribute block, found through the descriptors of the
// record's class and its bases; null for a null record or a class without that field.
uint8_t* FindFrameworkField(CQEntityClass* record, uint32_t fieldKey);
