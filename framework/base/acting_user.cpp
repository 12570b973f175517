#include "framework/base/acting_user.h"

namespace {

constinit ActingUserSource g_source = nullptr;

} // namespace

ActingUserSource SetActingUserSource(ActingUserSource source)
{
    const ActingUserSource previous = g_source;
    g_source = source;
    return previous;
}

CUser* FrameworkActingUser()
{
    return g_source != nullptr ? g_source() : nullptr;
}
