#include "Rutinok/AltRutinok.h"

#include "console/Console.h"

using namespace console;

void BILLREVAR() { READKEY(); }

void UJLAP(rt::WordString CIM, std::int16_t VARAKOZAS) {
  WINDOW(1, 1, 80, 25);
  TEXTBACKGROUND(15);  // only the low three bits count: light grey
  TEXTCOLOR(0);
  if (VARAKOZAS <= 0) {
    BILLREVAR();
  } else {
    DELAY(rt::toU16(VARAKOZAS * 100L));
  }
  CLRSCR();
  // Right-justified in a field of half the title plus 40 columns: centred on
  // the 80 columns, any odd column going to the right.
  WRITE({Field(CIM, CIM.length() / 2 + 40), CRLF});
}
