#pragma once
// Registers the room and portal behaviour classes (kept apart from their header, which
// brings the view volumes with it).
void RegisterRoomAndPortalClasses();
