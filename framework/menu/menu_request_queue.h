#pragma once
// The menu system's deferred requests, each led by the component that made it. Components
// expose Node(), and the world answers IsDescendantOf(node, ancestor) for its node type.

#include <cstdint>

#include "maths/array.h"

template <class Component>
struct MenuRequest {
    Component* component;
    uint32_t word;
    float value;
    uint8_t byte;
    uint8_t live;  // cleared when the request goes or moves
};

template <class Component>
struct MenuTextRequest {
    Component* component;
    uint32_t words[3];
};

template <class Component>
struct MenuTextureRequest {
    Component* component;
    uint32_t words[2];
};

// Each request is led by an 8-byte component pointer.
static_assert(sizeof(MenuRequest<void>) == 24 && sizeof(MenuTextRequest<void>) == 24 &&
              sizeof(MenuTextureRequest<void>) == 16);

template <class Component>
void ResetMenuRequest(MenuRequest<Component>& request)
{
    request.live = 0;
}

template <class Request>
void ResetMenuRequest(Request&)
{
}

template <class Component>
class MenuRequestQueue {
public:
    explicit MenuRequestQueue(const AllocParams& params)
        : requests(params), textRequests(params), textureRequests(params)
    {
    }

    // Removes the first request of `array` and the first of the queue's own requests that
    // the component made (or, widened, that a component below it made).
    template <class Request>
    void RemoveFirstFor(const Component* component, int widen, CQArray<Request>& array)
    {
        RemoveFirst(component, widen, array);
        RemoveFirst(component, widen, requests);
    }

    // Removes every request of the three arrays that the component made (or, widened, that
    // a component below it made).
    void RemoveRequestsFor(const Component* component, int widen)
    {
        RemoveAll(component, widen, requests);
        RemoveAll(component, widen, textRequests);
        RemoveAll(component, widen, textureRequests);
    }

    CQArray<MenuRequest<Component>> requests;
    CQArray<MenuTextRequest<Component>> textRequests;
    CQArray<MenuTextureRequest<Component>> textureRequests;

private:
    static constexpr int kWiden = 1;

    static bool Matches(const Component* requester, const Component* component, int widen)
    {
        if (requester == component)
            return true;
        return widen == kWiden && requester != nullptr && component != nullptr &&
               IsDescendantOf(requester->Node(), component->Node()) != 0;
    }

    template <class Request>
    static void RemoveAll(const Component* component, int widen, CQArray<Request>& array)
    {
        uint32_t before;
        do {
            before = array.Count();
            RemoveFirst(component, widen, array);
        } while (array.Count() != before);
    }

    // The gap is filled from the back; the moved request's old place is reset.
    template <class Request>
    static void RemoveFirst(const Component* component, int widen, CQArray<Request>& array)
    {
        for (uint32_t i = 0; i < array.Count(); ++i) {
            if (!Matches(array[i].component, component, widen))
                continue;
            const uint32_t last = array.Count() - 1;
            ResetMenuRequest(array[i]);
            if (i != last) {
                array[i] = array[last];
                ResetMenuRequest(array[last]);
            }
            array.PopBack();
            return;
        }
    }
};
