/* The error detection and correction fields of a raw CD sector (2,352
 * bytes), as ECMA-130 defines them for the two kinds of sector that hold
 * 2,048 bytes of user data. A sector whose user data is changed must have
 * them computed again, or a drive (and an emulator that checks them)
 * reads it as damaged.

    offset  size  Mode 1                   Mode 2 Form 1
    0       12    sync: 00, ten FF, 00     sync
    12      4     address (BCD), mode 1    address, mode 2
    16      8     user data...             subheader, twice
    24                                     user data, 2,048 bytes
    2064    4     EDC over bytes 0-2063
    2068    8     zero
    2072    4                              EDC over bytes 16-2071
    2076    172   P parity                 P parity
    2248    104   Q parity                 Q parity

The EDC is a 32-bit CRC, least significant bit first, of the polynomial
(x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1), starting from 0, stored
little-endian. The parity bytes are two Reed-Solomon product codes over
GF(2^8) (field polynomial x^8 + x^4 + x^3 + x^2 + 1) on the 2,064 bytes
from offset 12, taken as 1,032 16-bit words whose two byte planes are
coded apart: P on 43 columns of 24 words (RS(26,24)), Q on 26 diagonals
of 43 words that include the P bytes (RS(45,43)). A Mode 2 sector's
address is no part of its codes: its four bytes count as zero. */
#ifndef GRELVO_ROUNDTRIP_CD_SECTOR_H
#define GRELVO_ROUNDTRIP_CD_SECTOR_H

enum {
    CD_SECTOR_SIZE = 2352,
    CD_USER_DATA_SIZE = 2048,
    CD_MODE1_DATA = 16,      /* where a Mode 1 sector's user data starts */
    CD_MODE2_FORM1_DATA = 24 /* and a Mode 2 Form 1 sector's */
};

/* Where the user data of the sector at sector starts (CD_MODE1_DATA or
 * CD_MODE2_FORM1_DATA), or 0 when it is neither kind: no sync pattern,
 * another mode, or a Form 2 sector. */
unsigned cd_sector_user_data(const unsigned char *sector);

/* Computes the EDC and both parities of the Mode 1 or Mode 2 Form 1
 * sector at sector from its sync, header and data: 0, or -1 (the sector
 * untouched) when it is neither kind. */
int cd_sector_seal(unsigned char *sector);

#endif
