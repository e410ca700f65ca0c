// Registers T from a plug-in's static initialisation: a temporary T calls Register and is
// destroyed at once.
//   JRegistrar<JTimerObj> registration;
#pragma once

template <class T>
struct JRegistrar {
  JRegistrar() {
    T prototype;
    prototype.Register();
  }
};
