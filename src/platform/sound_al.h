// The OpenAL Soft device behind the sound module (platform).
#pragma once

// Points the sound module's backend at OpenAL; sound_init then opens the device.
void sound_al_install();
