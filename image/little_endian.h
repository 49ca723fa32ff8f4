/* The little-endian 16-bit and 32-bit fields of the TIM data read, from
 * their bytes whatever the machine's own order. */
#ifndef GRELVO_IMAGE_LITTLE_ENDIAN_H
#define GRELVO_IMAGE_LITTLE_ENDIAN_H

static inline unsigned read_le16(const unsigned char *at)
{
    return at[0] | (at[1] << 8);
}

static inline unsigned long read_le32(const unsigned char *at)
{
    return read_le16(at) | ((unsigned long)read_le16(at + 2) << 16);
}

#endif
