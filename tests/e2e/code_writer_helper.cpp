// Draws and writes a new connection code for ever, as "New code" pressed without pause.
#include "orvelle/link/connection_code.h"

int main() {
  while (true) orvelle::link::load_or_new_code(true);
}
