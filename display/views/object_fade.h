#pragma once
// The object fade state the display keeps for what it draws next: the current fade, a global
// factor over it (1 unless changed), the effective fade and whether that makes the object
// translucent.

struct bdObjectFadeState {
    float current;
    float factor;
    float effective;
    int translucent;  // effective below 1
};

// current := fade; effective and the translucent flag follow.
void bdSetObjectFade(float fade);
// factor := value; effective and the translucent flag follow.
void bdSetGlobalFadeFactor(float factor);
bdObjectFadeState bdGetObjectFadeState();
