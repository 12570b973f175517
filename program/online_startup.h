#pragma once
// The online service's start-up record from the boot settings: "onlinedirectory" (address:port
// of the online directory; default 127.0.0.1 at its default port) and "onlinename" (the name
// this player goes by; default the Windows user name), with the game's application id.

struct OnlineServiceStartup;

void FillOnlineStartup(OnlineServiceStartup* startup);
