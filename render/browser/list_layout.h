// The flat copy of a display list that the browser module hands to the
// canvas player (web/src/player.mjs): one typed array per table of the list,
// each entry a run of fields in the order given here. The player reads the
// same numbers from web/src/list-constants.mjs, generated from this header.
//
// Tables of doubles (numbers that may be fractions) and of 32-bit words
// (indices, colours, bits):
//   ops, commands, clips, rects, runs, groups, page: doubles
//   paths, paints, pieces, images, embeds, pixels: 32-bit words
//   chars: bytes (the list's strings, UTF-8)
// `pixels` holds the pixels of every image of kind Pixels one after the
// other (0xAARRGGBB, premultiplied); an image's entry says where its own
// begin.
#ifndef PICTFILTER_RENDER_BROWSER_LIST_LAYOUT_H
#define PICTFILTER_RENDER_BROWSER_LIST_LAYOUT_H

enum PwListTable {
  PW_TABLE_OPS,
  PW_TABLE_COMMANDS,
  PW_TABLE_PATHS,
  PW_TABLE_PAINTS,
  PW_TABLE_CLIPS,
  PW_TABLE_RECTS,
  PW_TABLE_RUNS,
  PW_TABLE_PIECES,
  PW_TABLE_CHARS,
  PW_TABLE_IMAGES,
  PW_TABLE_EMBEDS,
  PW_TABLE_GROUPS,
  PW_TABLE_PAGE,
  PW_TABLE_PIXELS,
  PW_TABLES
};

enum PwOpField {
  PW_OP_KIND,
  PW_OP_FILL_RULE,
  PW_OP_CLIP,
  PW_OP_DX,
  PW_OP_DY,
  PW_OP_PATH,
  PW_OP_PAINT,
  PW_OP_PEN_WIDTH,
  PW_OP_PEN_HEIGHT,
  PW_OP_TEXT,
  PW_OP_IMAGE,
  PW_OP_LEFT,
  PW_OP_TOP,
  PW_OP_RIGHT,
  PW_OP_BOTTOM,
  PW_OP_GROUP,
  PW_OP_FIELDS
};

// A command: the verb, its flags, then its six numbers.
enum PwCommandField { PW_CMD_VERB, PW_CMD_FLAGS, PW_CMD_A, PW_CMD_FIELDS = 8 };

enum PwPathField { PW_PATH_FIRST, PW_PATH_COUNT, PW_PATH_FIELDS };

// A tile's eight rows as two words: rows 0..3 in BITS_LOW (row 0 in the
// lowest byte), rows 4..7 in BITS_HIGH.
enum PwPaintField {
  PW_PAINT_KIND,
  PW_PAINT_INVERTED,
  PW_PAINT_BITS_LOW,
  PW_PAINT_BITS_HIGH,
  PW_PAINT_COLOR,
  PW_PAINT_ON,
  PW_PAINT_OFF,
  PW_PAINT_IMAGE,
  PW_PAINT_FIELDS
};

enum PwClipField { PW_CLIP_DX, PW_CLIP_DY, PW_CLIP_FIRST, PW_CLIP_COUNT, PW_CLIP_FIELDS };

enum PwRectField { PW_RECT_LEFT, PW_RECT_TOP, PW_RECT_RIGHT, PW_RECT_BOTTOM, PW_RECT_FIELDS };

// A run; its strings as offset and length in `chars`.
enum PwRunField {
  PW_RUN_X,
  PW_RUN_BASELINE,
  PW_RUN_SIZE,
  PW_RUN_MAX_WIDTH,
  PW_RUN_SPACE_EXTRA,
  PW_RUN_COLOR,
  PW_RUN_STYLE,
  PW_RUN_TEXT,
  PW_RUN_TEXT_LENGTH,
  PW_RUN_FACE,
  PW_RUN_FACE_LENGTH,
  PW_RUN_GENERIC,
  PW_RUN_GENERIC_LENGTH,
  PW_RUN_FONT_NAME,
  PW_RUN_FONT_NAME_LENGTH,
  PW_RUN_FIRST_PIECE,
  PW_RUN_PIECE_COUNT,
  PW_RUN_FIELDS
};

enum PwPieceField { PW_PIECE_OFFSET, PW_PIECE_LENGTH, PW_PIECE_FIELDS };

// An image: PIXELS is where its pixels begin in the pixels table (kind
// Pixels only).
enum PwImageField {
  PW_IMAGE_KIND,
  PW_IMAGE_WIDTH,
  PW_IMAGE_HEIGHT,
  PW_IMAGE_HELD_ROWS,
  PW_IMAGE_EMBED,
  PW_IMAGE_PIXELS,
  PW_IMAGE_FIELDS
};

enum PwEmbedField {
  PW_EMBED_INDEX,
  PW_EMBED_TAG,
  PW_EMBED_START,
  PW_EMBED_LENGTH,
  PW_EMBED_FILE_TYPE,
  PW_EMBED_WIDTH,
  PW_EMBED_HEIGHT,
  PW_EMBED_FIELDS
};

enum PwGroupField { PW_GROUP_BLEND, PW_GROUP_LEFT, PW_GROUP_TOP, PW_GROUP_RIGHT, PW_GROUP_BOTTOM, PW_GROUP_FIELDS };

enum PwPageField {
  PW_PAGE_FRAME_LEFT,
  PW_PAGE_FRAME_TOP,
  PW_PAGE_FRAME_RIGHT,
  PW_PAGE_FRAME_BOTTOM,
  PW_PAGE_UNITS_PER_INCH_X,
  PW_PAGE_UNITS_PER_INCH_Y,
  PW_PAGE_FIELDS
};

#endif
