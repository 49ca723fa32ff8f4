"""Raw CD sectors for the tests, written here from ECMA-130 (annexes A and
B) and nothing of the program's: the check of a sector's EDC and its P and
Q parities, and the sealing of the sectors of made raw images, so that
every sector of a fixture is sound before the program touches it.

The check does not compute the parities again: it evaluates the two
syndromes of each codeword of the RS product code, which are zero for a
sound sector whatever way the parities were made, and the EDC by the
CRC's residue over the data with its EDC appended (zero for a sound one).
The sealing solves the same equations the other way round.

A codeword of n + 2 bytes V0 .. V(n+1) (data, then the parities) is
sound when V0 + V1 + ... = 0 and a^(n+1) V0 + a^n V1 + ... + V(n+1) = 0
in GF(2^8) of x^8 + x^4 + x^3 + x^2 + 1, a = x. The 2,064 bytes from
offset 12 (header, user data, EDC, the zero field; a Mode 2 sector's
header counted as zero) are 1,032 words of two bytes, each byte plane
coded apart: P on 43 columns of 24 words (words c, c + 43, ..., parities
in rows 24 and 25, at 2,076 and 2,162), Q on 26 diagonals of 43 words
of the 1,118 words with P (word (43 d + 44 k) mod 1118, parities at
2,248 and 2,300)."""

SECTOR, USER = 2352, 2048
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"


def _times_a(value):
    value <<= 1
    return value ^ 0x11D if value & 0x100 else value


TIMES_A = bytes(_times_a(v) for v in range(256))


def _multiply(a, b):
    product = 0
    while b:
        if b & 1:
            product ^= a
        a, b = _times_a(a), b >> 1
    return product


# Division by 1 + a (3): the table of x -> x / 3.
DIVIDE_BY_3 = bytearray(256)
for _v in range(256):
    DIVIDE_BY_3[_multiply(_v, 3)] = _v
DIVIDE_BY_3 = bytes(DIVIDE_BY_3)


def _xor(a, b):
    return (int.from_bytes(a, "little") ^ int.from_bytes(b, "little")).to_bytes(len(a), "little")


def _sums(vectors):
    """The plain sum and the Horner sum (a^(m-1) v0 + ... + v(m-1)) of m
    vectors, entry by entry."""
    plain = horner = bytes(len(vectors[0]))
    for v in vectors:
        plain = _xor(plain, v)
        horner = _xor(horner.translate(TIMES_A), v)
    return plain, horner


def _p_vectors(area):
    """Rows 0 .. 25 of the P code: 86 bytes each (43 words)."""
    return [area[86 * r:86 * r + 86] for r in range(26)]


def _q_vectors(area):
    """Entries 0 .. 44 of the 52 Q codewords (26 diagonals, two planes)."""
    out = []
    for k in range(43):
        out.append(bytes(area[(2 * ((43 * (m >> 1) + 44 * k) % 1118)) + (m & 1)]
                         for m in range(52)))
    out.append(area[2236:2288])
    out.append(area[2288:2340])
    return out


def _edc(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0xD8018001 if crc & 1 else 0)
    return crc


def kind(sector):
    """1 (Mode 1), 'F' (Mode 2 Form 1), or None for any other sector."""
    if sector[:12] != SYNC:
        return None
    if sector[15] == 1:
        return 1
    if sector[15] == 2 and not sector[18] & 0x20:
        return "F"
    return None


def _coded_area(sector):
    area = bytearray(sector[12:])
    if kind(sector) == "F":
        area[0:4] = bytes(4)
    return area


def faults(sector):
    """What is wrong with a Mode 1 or Form 1 sector: a list of 'EDC', 'P',
    'Q' (empty when it is sound)."""
    found = []
    if kind(sector) == 1:
        if _edc(sector[:2068]) != 0:
            found.append("EDC")
    elif _edc(sector[16:2076]) != 0:
        found.append("EDC")
    area = _coded_area(sector)
    for name, vectors in (("P", _p_vectors(area)), ("Q", _q_vectors(area))):
        plain, horner = _sums(vectors)
        if any(plain) or any(horner):
            found.append(name)
    return found


def _parities(data_vectors):
    """p0, p1 of codewords whose data entries are data_vectors: with A
    the plain sum and B the weighted one, p0 = (A + B) / 3, p1 = A + p0."""
    plain, horner = _sums(data_vectors)
    weighted = horner.translate(TIMES_A).translate(TIMES_A)
    p0 = _xor(plain, weighted).translate(DIVIDE_BY_3)
    return p0, _xor(plain, p0)


def seal(sector):
    """The sector with its EDC and parities made."""
    s = bytearray(sector)
    if kind(s) == 1:
        s[2064:2068] = _edc(s[:2064]).to_bytes(4, "little")
        s[2068:2076] = bytes(8)
    elif kind(s) == "F":
        s[2072:2076] = _edc(s[16:2072]).to_bytes(4, "little")
    else:
        raise ValueError("not a Mode 1 or Form 1 sector")
    area = _coded_area(s)
    p0, p1 = _parities(_p_vectors(area)[:24])
    area[2064:2150], area[2150:2236] = p0, p1
    q = _q_vectors(area)[:43]
    q0, q1 = _parities(q)
    area[2236:2288], area[2288:2340] = q0, q1
    s[2076:] = area[2064:]
    return bytes(s)


def bcd(value):
    return (value // 10) << 4 | value % 10


def sector(index, mode, data=b"", form2=False, sealed=True):
    """One raw sector at address index + 150 (00:02:00 on): Mode 1 user
    data at 16, Mode 2 a subheader and Form 1 user data at 24 (Form 2:
    2,324 bytes at 24, unsealed). Mode 1 and Form 1 sectors are sealed;
    sealed=False leaves their EDC and ECC zero, which the search never
    reads (sealing here takes milliseconds a sector: too long for a disc
    of megabytes)."""
    frame = index + 150
    head = SYNC + bytes((bcd(frame // 75 // 60), bcd(frame // 75 % 60), bcd(frame % 75), mode))
    if mode == 1:
        raw = head + data.ljust(USER, b"\0") + bytes(288)
        return seal(raw) if sealed else raw
    submode = 0x20 if form2 else 0x08
    sub = bytes((0, 0, submode, 0)) * 2
    if form2:
        return head + sub + data.ljust(2324, b"\0")[:2324] + bytes(4)
    raw = head + sub + data.ljust(USER, b"\0") + bytes(280)
    return seal(raw) if sealed else raw


def raw_image(data, mode=2, form2_every=0, form2_data=b"\x55" * 2324, sealed=True):
    """The raw image of data's 2,048-byte pieces, sealed unless said;
    Mode 2 with form2_every puts a Form 2 sector of form2_data after every
    that many data sectors. Gives the image and the file offset of each
    piece's first byte."""
    out, starts, index = bytearray(), [], 0
    for n in range(0, len(data), USER):
        if form2_every and n and (n // USER) % form2_every == 0:
            out += sector(index, 2, form2_data, form2=True)
            index += 1
        starts.append(len(out) + (16 if mode == 1 else 24))
        out += sector(index, mode, data[n:n + USER], sealed=sealed)
        index += 1
    return bytes(out), starts


def unsound_sectors(image):
    """(sector number, faults) of every Mode 1 and Form 1 sector of a raw
    image that is not sound."""
    bad = []
    for start in range(0, len(image) - SECTOR + 1, SECTOR):
        s = image[start:start + SECTOR]
        if kind(s) is not None:
            found = faults(s)
            if found:
                bad.append((start // SECTOR, found))
    return bad
