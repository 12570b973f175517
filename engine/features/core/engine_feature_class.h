#pragma once
// The declaration every engine feature class shares: the class is its parameter block `P`,
// named by its own name and seen through its view of the engine's property table. The
// parameter blocks start zeroed (node references empty), so the classes need no constructor
// of their own; SetDefaults gives the reset values.
//
// The designer data of these families carries no layout ids of its own: the classes read
// whatever layout is stored, as the base does.

#include "engine/features/core/feature_base.h"

#define ENGINE_FEATURE_CLASS(Name, Base, P)                                   \
    class Name : public FeatureClass<Name, Base, P> {                         \
    public:                                                                   \
        static constexpr char kName[] = #Name;                                \
        static constexpr uint32_t kLayoutId = kAnyFeatureLayout;              \
        static const PropertyView& View();                                    \
        static void SetDefaults(P* p);                                        \
    }
