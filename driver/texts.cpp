#include "driver/texts.h"

#include "platform/dos.h"

/* The texts as written, in UTF-8. Consoles that take Shift-JIS get them
 * converted once, on first use, into the buffers below; the DOS build
 * compiles this table straight into Shift-JIS instead. */
static const char *const texts_utf8[TEXT_COUNT] = {
    /* TEXT_BANNER */
    "<<< Quorvane(PS) .PAC .TIM ﾛｰﾀﾞｰ Ver.0.10 by Nimbet >>>\n",
    /* TEXT_USAGE */
    "Usage : grelvo [option] filename [outdir]\n"
    "\n"
    "☆パラメータ\n"
    "\n"
    "  filename : .pac .tim のファイル名      (wildcard 使用可)\n"
    "  outdir   : .bmp の出力先ディレクトリ名 (省略時カレント)\n"
    "  option   : -k キー入力待ちをしない\n"
    "             -b キー入力待ち時 BEEP を鳴らさない\n"
    "             -c コンバータとして動作     (※ option は複数指定不可)\n"
    "\n"
    "☆キー操作\n"
    "\n"
    "  [ESC]    : 強制終了\n"
    "  [S]      : 表示中の画像を BMP で保存   (キー入力待ち時のみ)\n",
    /* TEXT_DIR_NOT_FOUND */
    "\n出力先ﾃﾞｨﾚｸﾄﾘ が見つかりません.",
    /* TEXT_UNSUPPORTED */
    "\t未対応のフォーマットです.",
    /* TEXT_ABORT */
    "\n中断します.",
    /* TEXT_CANNOT_CREATE */
    "\nﾌｧｲﾙが作れません.",
    /* TEXT_CANNOT_WRITE */
    "\nﾌｧｲﾙが書けません.",
    /* TEXT_CANNOT_READ_INPUT */
    "\n入力ﾌｧｲﾙが参照できません.",
};

enum { TEXT_BUFFER_SIZE = DOS_TEXT_BUFFER_SIZE };
static char texts_console[TEXT_COUNT][TEXT_BUFFER_SIZE];
static signed char texts_converted[TEXT_COUNT]; /* 0 unknown, 1 yes, -1 as is */

const char *text_get(enum text_id id)
{
    if (texts_converted[id] == 0)
        texts_converted[id] =
            dos_console_text(texts_utf8[id], texts_console[id],
                             TEXT_BUFFER_SIZE) ? 1 : -1;
    return texts_converted[id] > 0 ? texts_console[id] : texts_utf8[id];
}
