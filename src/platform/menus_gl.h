// The menus' GL-side services: the news image upload, the settings' apply (window mode, swap
// interval, volume) and the release of model meshes.
#pragma once

// Names them as the menus' backend (start-up).
void menus_gl_install();
