/* The page's words, in English and Japanese: its own texts (the elements
 * marked data-text, the status, the progress, its notes) and the reports
 * of the program, which arrive with the name of their kind and their
 * fields. The console keeps the program's own text.
 *
 * A report's look (note, warning or error) and its Japanese words are in
 * REPORTS under its kind; its English words are the line Linux writes on
 * standard error. A kind without an entry looks like a warning and is
 * shown in English in either language. The round trip's lines come
 * without a kind: the page tells the kinds of those it has words for by
 * their English words (roundTripKind). */
'use strict';

(function () {
  /* 1234567 as 1,234,567 (without the locale machinery, slow to start). */
  const number = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  const hex = (value, digits) => value.toString(16).toUpperCase().padStart(digits, '0');
  /* "1 file", "2 files": the English noun after a count. */
  const counted = (count, one, many) => number(count) + ' ' + (count === 1 ? one : many);

  const WORDS = {
    en: {
      'title': 'grelvo: PlayStation TIM images on a PC-98 screen',
      'language': 'Language',
      'intro': 'PlayStation TIM images (.tim files, a face.pac) shown on a modelled PC-9821 ' +
        'screen and saved as BMP or PNG files; pictures (.png) made TIM images again. ' +
        'Everything runs in this page: no file leaves your computer.',
      'machine': 'Machine',
      'machine-pc9821': 'PC-9821 (640x480, 256 colours)',
      'machine-ga': 'PC-9821 with a GA-1024 board',
      'option': 'Option',
      'option-none': 'none: wait for a key at each image',
      'option-k': '-k: do not wait for a key',
      'option-b': '-b: no beep before waiting',
      'option-c': '-c: convert everything at once (one zip file)',
      'scale': 'Scale',
      'scan': 'Find images inside any file',
      'list': 'only list them (a text file)',
      'format': 'Save as',
      'alpha': 'Alpha',
      'alpha-black': 'black: colour 0x0000 transparent',
      'alpha-stp': 'stp: also colours with bit 15 semi-transparent (alpha 254)',
      'alpha-none': 'none: opaque',
      'drop': 'Drop .tim files, a face.pac or pictures (.png) here, or',
      'drop-any': 'Drop any files here (the TIM images inside them are found), or',
      'choose': 'choose files',
      'again': 'Run again',
      'pack-yes': 'Read them as packs',
      'pack-no': 'Run the files as they are',
      'to-tim': 'Make TIM files of them',
      'bpp': 'depth',
      'bpp-any': 'as each picture says',
      'bpp-4': '4-bit',
      'bpp-8': '8-bit',
      'put-back': 'Put them back into',
      'key-s': 'S: save',
      'key-next': 'Next',
      'key-esc': 'ESC: end',
      'update': 'Use the new version',
      'status-idle': 'No run yet.',
      'status-reading': 'Reading the dropped files…',
      'status-choosing': 'Waiting for your choice of the pack.',
      'status-choosing-pictures': 'Waiting for your choice of what to do with the pictures.',
      'status-running': (p) => 'Running: grelvo ' + p.command,
      'status-waiting': 'Waiting for a key: S saves the image, ESC ends, any other key goes on.',
      'status-zipping': 'Making the zip file…',
      'status-png': 'Making the PNG files…',
      'status-ended': (p) => 'The run has ended (exit status ' + p.status + ').',
      'status-stopped': 'The run has stopped.',
      'progress-reading': (p) => 'Files read: ' + number(p.done) + ' of ' + number(p.total),
      'progress-running': (p) => 'Files done: ' + number(p.done) + ' of ' + number(p.total),
      'progress-zipping': (p) => 'Zip: ' + number(p.done) + ' of ' +
        counted(p.total, 'file', 'files'),
      'pack-offer-one': (p) => p.name + ' is not named face.pac, the only name grelvo reads ' +
        'a pack under unless told otherwise. Read it as a pack (grelvo --pack)?',
      'pack-offer-many': (p) => p.count + ' .pac files, none named face.pac, the only name ' +
        'grelvo reads a pack under unless told otherwise. Read them as packs (grelvo --pack)?',
      'picture-offer': (p) => counted(p.count, 'picture', 'pictures') + ' (PNG files): make ' +
        'TIM files of them (grelvo --to-tim), or put them back into the file they came from ' +
        '(grelvo --put-back: a copy of it is the download)?',
      'note-read': (p) => 'Read ' + counted(p.count, 'file', 'files') + ' (' +
        counted(p.bytes, 'byte', 'bytes') + ').',
      'note-packs': (p) => 'Read as packs (--pack): ' + p.names.join(', ') +
        '; the files of their images are named after them.',
      'note-not-pictures': (p) => 'Left out of the round trip: ' + p.names.join(', ') +
        ' (only .png pictures go in).',
      'note-quantise': 'The page reduces no colours: for a 4-bit or 8-bit TIM file of a ' +
        'picture with more colours, reduce them in an image editor, or use grelvo --to-tim ' +
        '--quantise on Linux.',
      'note-file': (p) => [p.link, ' (' + counted(p.bytes, 'byte', 'bytes') + ')'],
      'note-list-cut': (p) => 'The console shows the list\'s first ' +
        counted(p.lines, 'line', 'lines') + ': ' + p.name + ' holds all of it.',
      'note-list': (p) => [p.link, ': the list of what the search found, ' +
        counted(p.lines, 'line', 'lines') + ', ' + counted(p.bytes, 'byte', 'bytes')],
      'note-saved': (p) => ['Saved ', p.link, ' (' + counted(p.bytes, 'byte', 'bytes') + ')'],
      'note-saving': (p) => 'Saving ' + p.name + '…',
      'note-not-saved': (p) => p.name + ' was not saved.',
      'note-zip': (p) => [p.link, ': ' + counted(p.count, p.kind + ' file', p.kind + ' files') +
        ', ' + counted(p.bytes, 'byte', 'bytes')],
      'note-more': (p) => (p.count === 1 ? '1 more message like “' + p.like + '” is'
        : number(p.count) + ' more messages like “' + p.like + '” are') + ' not shown.',
      'note-no-bmp': 'No image files were written.',
      'note-dot-files': (p) => 'Not run: ' + p.names.join(', ') +
        ' (*.* matches no name that starts with a dot).',
      'error-stopped': (p) => 'The program stopped: ' + p.what,
      'error-load': (p) => 'The program cannot be loaded: ' + p.what,
      'error-zip': (p) => 'The zip file could not be made: ' + p.what,
      'error-png': (p) => p.name + ': no PNG file could be made: ' + p.what,
      'offline-ready': 'Works offline: this browser keeps the page.',
      'update-ready': 'A new version of the page is ready.',
    },
    ja: {
      'title': 'grelvo: PlayStation の TIM 画像を PC-98 の画面に',
      'language': '言語',
      'intro': 'PlayStation の TIM 画像 (.tim ファイル、face.pac) をモデル化した PC-9821 の' +
        '画面に表示し、BMP か PNG のファイルとして保存します。画像 (.png) を TIM 画像に戻すことも' +
        'できます。すべてこのページの中で動き、ファイルがお使いのコンピューターの外に出ることは' +
        'ありません。',
      'machine': '機種',
      'machine-pc9821': 'PC-9821 (640x480、256 色)',
      'machine-ga': 'PC-9821 + GA-1024 ボード',
      'option': 'オプション',
      'option-none': 'なし: 画像ごとにキーを待つ',
      'option-k': '-k: キーを待たない',
      'option-b': '-b: キーを待つ前にビープを鳴らさない',
      'option-c': '-c: すべてを一度に変換する (zip ファイル 1 つ)',
      'scale': '拡大',
      'scan': 'ファイルの中の画像をすべて探す',
      'list': '一覧だけを作る (テキストファイル)',
      'format': '保存の形式',
      'alpha': 'アルファ',
      'alpha-black': 'black: 色 0x0000 を透明に',
      'alpha-stp': 'stp: ビット 15 の立った色も半透明に (アルファ 254)',
      'alpha-none': 'none: 不透明',
      'drop': '.tim ファイル、face.pac、画像 (.png) をここにドロップするか、',
      'drop-any': 'ファイルをここにドロップするか (中の TIM 画像を探します)、',
      'choose': 'ファイルを選ぶ',
      'again': 'もう一度実行',
      'pack-yes': 'パックとして読む',
      'pack-no': 'そのまま実行する',
      'to-tim': 'TIM ファイルを作る',
      'bpp': '深さ',
      'bpp-any': '画像ごとに決める',
      'bpp-4': '4 ビット',
      'bpp-8': '8 ビット',
      'put-back': '次のファイルに書き戻す:',
      'key-s': 'S: 保存',
      'key-next': '次へ',
      'key-esc': 'ESC: 終了',
      'update': '新しい版を使う',
      'status-idle': 'まだ実行していません。',
      'status-reading': 'ドロップされたファイルを読んでいます…',
      'status-choosing': 'パックの選択を待っています。',
      'status-choosing-pictures': '画像をどうするか、選択を待っています。',
      'status-running': (p) => '実行中: grelvo ' + p.command,
      'status-waiting': 'キーを待っています: S で保存、ESC で終了、ほかのキーで次へ。',
      'status-zipping': 'zip ファイルを作っています…',
      'status-png': 'PNG ファイルを作っています…',
      'status-ended': (p) => '実行が終わりました (終了コード ' + p.status + ')。',
      'status-stopped': '実行が止まりました。',
      'progress-reading': (p) => '読んだファイル: ' + number(p.done) + ' / ' + number(p.total),
      'progress-running': (p) => '処理したファイル: ' + number(p.done) + ' / ' + number(p.total),
      'progress-zipping': (p) => 'zip: ' + number(p.done) + ' / ' + number(p.total) + ' ファイル',
      'pack-offer-one': (p) => p.name + ' は face.pac という名前ではありません。grelvo は' +
        '指定がなければパックをこの名前でしか読みません。パックとして読みますか ' +
        '(grelvo --pack)?',
      'pack-offer-many': (p) => '.pac ファイルが ' + p.count + ' 個あり、face.pac という名前の' +
        'ものはありません。grelvo は指定がなければパックをこの名前でしか読みません。' +
        'パックとして読みますか (grelvo --pack)?',
      'picture-offer': (p) => '画像 (PNG ファイル) が ' + number(p.count) + ' 個あります。' +
        'TIM ファイルを作りますか (grelvo --to-tim)、それとも元のファイルに書き戻しますか ' +
        '(grelvo --put-back: 書き戻したコピーをダウンロードします)?',
      'note-read': (p) => p.count + ' 個のファイル (' + number(p.bytes) + ' バイト) を読みました。',
      'note-packs': (p) => 'パックとして読みます (--pack): ' + p.names.join('、') +
        '。画像のファイルの名前はそれぞれのパックの名前からつけます。',
      'note-not-pictures': (p) => '画像の変換に使わないファイル: ' + p.names.join('、') +
        ' (使うのは .png の画像だけです)。',
      'note-quantise': 'このページは色を減らしません: 色の多い画像から 4 ビットや 8 ビットの ' +
        'TIM ファイルを作るには、画像編集ソフトで色を減らすか、Linux で grelvo --to-tim ' +
        '--quantise を使ってください。',
      'note-file': (p) => [p.link, ' (' + number(p.bytes) + ' バイト)'],
      'note-list-cut': (p) => 'コンソールには一覧の最初の ' + number(p.lines) + ' 行だけを' +
        '表示します: すべては ' + p.name + ' にあります。',
      'note-list': (p) => [p.link, ': 見つけたものの一覧、' + number(p.lines) + ' 行、' +
        number(p.bytes) + ' バイト'],
      'note-saved': (p) => [p.link, ' を保存しました (' + number(p.bytes) + ' バイト)'],
      'note-saving': (p) => p.name + ' を保存しています…',
      'note-not-saved': (p) => p.name + ' は保存されませんでした。',
      'note-zip': (p) => [p.link, ': ' + p.kind + ' ファイル ' + number(p.count) + ' 個、' +
        number(p.bytes) + ' バイト'],
      'note-more': (p) => '「' + p.like + '」と同じ種類のメッセージがほかに ' + number(p.count) +
        ' 件あります (表示しません)。',
      'note-no-bmp': '画像ファイルは書かれませんでした。',
      'note-dot-files': (p) => '実行しないファイル: ' + p.names.join('、') +
        ' (ドットで始まる名前は *.* に一致しません)。',
      'error-stopped': (p) => 'プログラムが止まりました: ' + p.what,
      'error-load': (p) => 'プログラムを読み込めません: ' + p.what,
      'error-zip': (p) => 'zip ファイルを作れませんでした: ' + p.what,
      'error-png': (p) => p.name + ': PNG ファイルを作れませんでした: ' + p.what,
      'offline-ready': 'オフラインでも使えます: このブラウザーがページを保存しています。',
      'update-ready': 'ページの新しい版があります。',
    },
  };

  /* Why a TIM image was not read (the value of its report), in Japanese:
   * bits 0-2 of the flags are the pixel mode, bit 3 the colour-table flag. */
  function flagsReason(flags) {
    const scanOnly = 'grelvo --scan (「ファイルの中の画像をすべて探す」) だけが読みます';
    switch (flags & 7) {
    case 0: return 'カラーテーブルのない 4 ビット TIM 画像は ' + scanOnly + ' (色はグレーの階調)';
    case 1: return 'カラーテーブルのない 8 ビット TIM 画像は ' + scanOnly + ' (色はグレーの階調)';
    case 3: return '24 ビット TIM 画像は ' + scanOnly;
    case 4: return '混在形式の TIM 画像は読みません (画素に 1 つの深さがありません)';
    default:
      return 'TIM のフラグ 0x' + hex(flags >>> 0, 8) + ' は読みません (ビット 0〜2 の画素モード ' +
        (flags & 7) + ' は grelvo が読む TIM のモードではありません: カラーテーブル付きの 0 と 1、' +
        '2。--scan ではカラーテーブルのない 0 と 1、3 も)';
    }
  }

  /* The pixel mode and colour-table flag of an image read, in Japanese. */
  function modeWords(flags) {
    switch (flags & 15) {
    case 0: return 'カラーテーブルのない 4 ビット画像';
    case 1: return 'カラーテーブルのない 8 ビット画像';
    case 8: return 'カラーテーブル付きの 4 ビット画像';
    case 9: return 'カラーテーブル付きの 8 ビット画像';
    default:
      return ((flags & 7) === 3 ? '24 ビット画像' : '16 ビット画像') +
        ((flags & 8) ? ' (カラーテーブルのブロックは読み飛ばします)' : '');
    }
  }

  const MODE_NAMES = ['4 ビット', '8 ビット', '16 ビット', '24 ビット'];

  /* A note on an image that was read: in a pack, with its offset. */
  function imageNote(r, words) {
    return r.name + ': ' + (r.offset >= 0 ? 'オフセット ' + r.offset + ' の画像: ' : '') + words;
  }

  /* A report of the search of any file: where the image was. */
  function foundAt(r, words) {
    return r.name + ': オフセット ' + r.offset + ' (0x' + hex(r.offset, 1) + ') の TIM 画像: ' +
      words;
  }

  /* Why no image was read, by the kind of its report and its value, in
   * Japanese. */
  function whyNotRead(kind, value) {
    switch (kind) {
    case 'tim-short':
      return value === 0 ? 'ファイルが空です'
        : value + ' バイトで、TIM のヘッダーの 20 バイトに足りません';
    case 'tim-not-tim':
      return 'TIM 画像ではありません (先頭が ' +
        [0, 8, 16, 24].map((s) => hex((value >>> s) & 0xFF, 2)).join(' ') +
        ' で、10 00 00 00 ではありません)';
    case 'tim-flags': return flagsReason(value);
    case 'tim-too-wide':
      return '行の幅 ' + value + ' (16 ビット単位) は grelvo が読む 1024 を超えています';
    case 'tim-no-pixel-block':
      return 'ピクセルブロック (オフセット ' + value + ') がファイルの終わりより後にあります';
    default: return '画像がありません';
    }
  }

  /* A report of the search of any file on a header that was not taken. */
  function headerAt(r, words) {
    return r.name + ': オフセット ' + r.offset + ' (0x' + hex(r.offset, 1) + ') の TIM ヘッダー: ' +
      words;
  }

  function imageReason(r, reason) {
    const where = r.offset >= 0 ? 'オフセット ' + r.offset + ' で走査を止めました: ' : '';
    return r.name + ': ' + where + reason;
  }

  const withReason = (r) => (r.reason ? ' (' + r.reason + ')' : '');

  /* Each kind of report: its look, and its Japanese words of r, which has
   * the report's fields and r.name, the name the user knows. */
  const REPORTS = {
    'saved': {look: 'note'},
    'not-read': {look: 'warning', ja: (r) => r.name + ': 読みません: ' +
      (/\.pac$/i.test(r.name) ? 'パックは face.pac という名前のときだけ読みます'
                              : 'grelvo が読むのは .tim ファイルと face.pac です')},
    'no-match': {look: 'warning', ja: (r) => r.name + ': 一致するファイルがありません'},
    'no-such-file': {look: 'error', ja: (r) => r.name + ': ファイルがありません'},
    'bad-option': {look: 'error', ja: (r) => r.name + ': オプションではありません (' +
      (r.name.startsWith('--') ? ''
        : 'オプションは -b、-c、-k のどれか 1 つで、長いオプションの後に置きます。') +
      'grelvo --help に一覧があります)'},
    'option-without-value': {look: 'error', ja: (r) => r.name +
      ': オプションの後に値がありません (grelvo --help)'},
    'option-bad-value': {look: 'error', ja: (r) => r.name +
      ': オプションが受け付けない値です (grelvo --help)'},
    'alpha-without-png': {look: 'error', ja: (r) => r.name + ': アルファがあるのは PNG ' +
      'ファイルだけです: --png も指定してください (BMP ファイルは不透明のままです)'},
    'no-pattern': {look: 'error', ja: (r) => r.name + ': オプションの後にファイルのパターンがありません'},
    'too-many-arguments': {look: 'error', ja: (r) => '引数が多すぎます (' + r.value + ' 個)'},
    'directory-not-found': {look: 'error', ja: (r) => r.name + ': 出力フォルダーが見つかりません'},
    'not-a-folder': {look: 'error', ja: (r) => r.name + ': フォルダーではありません ' +
      '(名前が複数あるときは、最後の名前が出力フォルダーです)'},
    'stdout-not-written': {look: 'error', ja: (r) => '標準出力に書けません' + withReason(r)},
    'converting-without-display': {look: 'note', ja: () =>
      '画像を表示する画面がないので、すべての画像を変換します'},
    'input-not-opened': {look: 'error', ja: (r) => r.name + ': 読めません' + withReason(r)},
    'output-not-created': {look: 'error', ja: (r) => r.name + ': ファイルを作れません' + withReason(r)},
    'output-not-written': {look: 'error', ja: (r) => r.name + ': ファイルを書けません' +
      withReason(r) + '。書きかけのファイルは消しました'},
    'output-in-place': {look: 'warning', ja: (r) => r.name + ': cp と同じように、その場で' +
      '書きました: フォルダーが新しい名前を受け付けないので、古いファイルを丸ごと置き換え' +
      'られませんでした'},
    'output-leftovers-removed': {look: 'note', ja: (r) => r.name + ': 終わった実行の書きかけの' +
      'ファイル ' + number(r.value) + ' 個を消しました (.grelvo-*.part)'},
    'output-bound': {look: 'warning', ja: (r) => {
      const bound = /\((\d+) times its size, at least (\d+) MiB\)/.exec(r.english) || [];
      return imageNote(r, 'ファイルが ' + number(r.value) + ' バイトを超えます。1 つの入力から' +
        '作るのはここまでです (入力の大きさの ' + bound[1] + ' 倍、少なくとも ' + bound[2] +
        ' MiB): 残りの画像とカラーテーブルはファイルにしません');
    }},
    'tim-reserved-flags': {look: 'note', ja: (r) => imageNote(r, 'TIM のフラグ 0x' +
      hex(r.value >>> 0, 8) + ': ビット 4〜31 は予約ビットなので無視し、' + modeWords(r.value) +
      'として読みました')},
    'tim-cut-short': {look: 'warning', ja: (r) => imageNote(r, '途中で切れています: 画素データ ' +
      number(r.second) + ' バイトのうち、ファイルにあるのは ' + number(r.value) +
      ' バイトです。残りは黒にします')},
    'tim-saved-shorter': {look: 'warning', ja: (r) => imageNote(r, number(r.second) +
      ' 行のうち ' + number(r.value) + ' 行だけを表示・保存します: ファイルの終わりより先の行を' +
      '黒で補うのは 1 MiB (ファイルにある画素データのほうが多ければ、その量) までです')},
    'tim-tables-past-block': {look: 'warning', ja: (r) => imageNote(r, 'カラーテーブルの数は ' +
      r.second + ' とありますが、カラーテーブルのブロックにあるのは ' + r.value +
      ' 個です: それだけを読みます')},
    'tim-tables-not-saved': {look: 'warning', ja: (r) => imageNote(r, '残りのカラーテーブル ' +
      r.value + ' 個はファイルにしません: 画素データの大半がファイルの終わりより先にあります')},
    'tim-swatch': {look: 'note', ja: (r) => imageNote(r, '画素のない画像 (' + r.value + 'x' +
      r.second + '): カラーテーブルごとに色見本 (1 色 16x16 の四角) として保存します')},
    'tim-no-pixels': {look: 'warning', ja: (r) => imageNote(r, '画素のない 16 ビット画像 (' +
      r.value + 'x' + r.second + '): 保存するものがありません')},
    'tim-no-pixels-24bit': {look: 'warning', ja: (r) => imageNote(r, '画素のない 24 ビット画像 (' +
      r.value + 'x' + r.second + '): 保存するものがありません')},
    'tim-grey-ramp': {look: 'note', ja: (r) => imageNote(r, r.value === 0
      ? 'カラーテーブルのない 4 ビット画像: グレーの階調で表示・保存します (色 i はグレー ' +
        'i x 17。画素はそのインデックスです)'
      : 'カラーテーブルのない 8 ビット画像: グレーの階調で表示・保存します (色 i はグレー i。' +
        '画素はそのインデックスです)')},
    'tim-trailing': {look: 'note', ja: (r) => r.name + ': 画像の後ろの ' + number(r.value) +
      ' バイトは読みません' + (r.second ? ' (別の TIM 画像で始まっています)' : '') +
      ': .tim ファイルは最初の画像だけを読みます (「ファイルの中の画像をすべて探す」ですべて見つかります)'},
    'folder-not-searched': {look: 'error', ja: (r) => r.name + ': フォルダーを探せません' +
      withReason(r)},
    'scan-found': {look: 'note', ja: (r) => foundAt(r, MODE_NAMES[r.value & 3] + '、' +
      (r.second >>> 16) + 'x' + (r.second & 0xFFFF) +
      ((r.value >>> 8) > 0 ? '、カラーテーブル ' + (r.value >>> 8) + ' 個'
        : (r.value & 0xFF) <= 1 ? '、カラーテーブルなし' : ''))},
    'scan-cut-short': {look: 'warning', ja: (r) => headerAt(r, 'ファイルの終わりで切れています: ' +
      '画像には ' + number(r.second) + ' バイト以上が必要ですが、そこから先にあるのは ' +
      number(r.value) + ' バイトです。採りません')},
    'scan-table-padded': {look: 'note', ja: (r) => foundAt(r, 'カラーテーブルのブロックの長さは ' +
      number(r.value) + ' で、形式の 12 + 2 x 色数 x テーブル数 = ' + number(r.second) + ' より ' +
      number(r.value - r.second) + ' バイト多くなっています (詰め物): そのまま読みます')},
    'scan-table-count-zero': {look: 'note', ja: (r) => foundAt(r, 'カラーテーブルのブロックの' +
      '色数とテーブル数は 0 ですが、長さ ' + number(r.value) + ' にはテーブル ' + number(r.second) +
      ' 個が入ります: PlayStation と同じように読みます')},
    'scan-pixel-padded': {look: 'note', ja: (r) => foundAt(r, 'ピクセルブロックの長さは ' +
      number(r.value) + ' で、形式の 12 + 2 x 幅 x 高さ = ' + number(r.second) + ' より ' +
      number(r.value - r.second) + ' バイト多くなっています (詰め物): そのまま読みます')},
    'scan-pixel-headless': {look: 'note', ja: (r) => foundAt(r, 'ピクセルブロックの長さは ' +
      number(r.value) + ' で、ブロックの頭の 12 バイトを除いた 2 x 幅 x 高さです (形式では ' +
      number(r.second) + '): 幅と高さで読みます')},
    'scan-pixel-other': {look: 'note', ja: (r) => foundAt(r, 'ピクセルブロックの長さは ' +
      number(r.value) + ' で、形式の ' + number(r.second) + ' ではありません。カラーテーブルの' +
      'ブロックが正確なので、PlayStation と同じように画素を幅と高さで読みます')},
    'scan-refused-table-length': {look: 'note', ja: (r) => headerAt(r, '採りません: カラー' +
      'テーブルのブロックの長さが ' + number(r.value) + ' で、12 + 2 x 色数 x テーブル数 = ' +
      number(r.second) + ' ではありません')},
    'scan-refused-pixel-length': {look: 'note', ja: (r) => headerAt(r, '採りません: ピクセル' +
      'ブロックの長さが ' + number(r.value) + ' で、12 + 2 x 幅 x 高さ = ' + number(r.second) +
      ' でも 2 x 幅 x 高さでもなく、カラーテーブルのブロックも正確ではありません')},
    'scan-refused-pixel-block': {look: 'note', ja: (r) => headerAt(r, '採りません: ピクセル' +
      'ブロック (幅 ' + (r.value & 0xFFFF) + '、高さ ' + (r.value >>> 16) + '、位置 x ' +
      (r.second & 0xFFFF) + '、y ' + (r.second >>> 16) + ') が 1024x512 のフレームバッファーに' +
      '収まらないか、画素がありません')},
    'scan-refused-count': {look: 'note', ja: (r) => {
      const first = /past the first (\d+)/.exec(r.english);
      return r.name + ': 候補 ' + number(r.value) + ' 個を見送りました (つじつまの合わない' +
        'ヘッダーか、ファイルの終わりで切れているもの)' + (r.second ? '。最初の ' +
        (first ? first[1] : '') + ' 件より後の、それらと長さについての注意 ' + number(r.second) +
        ' 件は省きました (grelvo --list ですべて一覧できます)' : '');
    }},
    'scan-read-error': {look: 'error', ja: (r) => r.name + ': オフセット ' + r.offset +
      ' で読み取りエラー' + withReason(r) + ': 探すのはここまでです (それまでに見つけた画像は残します)'},
    'scan-outside-sectors': {look: 'note', ja: (r) => r.name + ': 生のセクターの外にある ' +
      number(r.value) + ' バイト (' + number(r.second) + ' か所) も、そのまま探しました'},
    'list-not-written': {look: 'error', ja: (r) => '標準出力に書けません' + withReason(r) + ' (' +
      r.name + ' の一覧は完全ではありません)'},
    'scan-not-read': {look: 'warning', ja: (r) => foundAt(r, whyNotRead(r.cause, r.second))},
    'scan-count': {look: 'note', ja: (r) => r.name + ': ' + (r.value === 0
      ? 'TIM 画像は見つかりませんでした'
      : 'TIM 画像が ' + r.value + ' 個見つかりました' +
        (r.second ? ' (うち ' + r.second + ' 個は読みません)' : ''))},
    'scan-raw': {look: 'note', ja: (r) => r.name + ': CD の生イメージ (2352 バイトのセクター、' +
      'それぞれ同期パターンで見つけます): ' + number(r.value) + ' セクター (Mode 1、Mode 2 Form 1) ' +
      'のユーザーデータを探しました。' + number(r.second) + ' セクター (Form 2、ほかのモード) は' +
      '読み飛ばしました'},
  };

  const NOT_READ = ['tim-short', 'tim-not-tim', 'tim-flags', 'tim-too-wide', 'tim-no-pixel-block'];
  for (const kind of NOT_READ)
    REPORTS[kind] = {look: 'warning', ja: (r) => imageReason(r, whyNotRead(kind, r.value))};

  /* The round trip's lines the page has words for, by their English
   * words; the others are warnings, in English. */
  const ROUND_TRIP = {
    'round-trip-made': new RegExp('^made (.+) \\((\\d+)-bit, (\\d+)x(\\d+)(?:, (\\d+) colour ' +
      "tables?)?\\) from (.+?)( and its other tables' pictures)?$"),
    'round-trip-put-back': /^(.+): put back at offset (\d+) \((.+)\)$/,
    'round-trip-wrote': /^wrote (.+)$/,
    'round-trip-elsewhere': /^(.+): it came from (.+); put back into (.+)$/,
  };

  function roundTripKind(english) {
    for (const [kind, pattern] of Object.entries(ROUND_TRIP))
      if (pattern.test(english))
        return kind;
    return 'round-trip';
  }

  /* How a put back image's bytes went in, in Japanese. */
  function putBackHow(how) {
    const sealed = /^(\d+) sectors' EDC and ECC computed again$/.exec(how);
    if (sealed)
      return 'セクター ' + number(Number(sealed[1])) + ' 個の EDC と ECC を計算し直しました';
    const bytes = /^(\d+) bytes$/.exec(how);
    if (bytes)
      return number(Number(bytes[1])) + ' バイト';
    return how === 'its bytes as they were' ? 'バイトは元のまま' : how;
  }

  Object.assign(REPORTS, {
    'round-trip': {look: 'warning'},
    'round-trip-made': {look: 'note', ja: (r) => {
      const [, name, bpp, width, height, tables, from, others] =
        ROUND_TRIP['round-trip-made'].exec(r.english);
      return (others ? from + ' とほかのカラーテーブルの画像' : from) + ' から ' + name +
        ' を作りました (' + bpp + ' ビット、' + width + 'x' + height +
        (tables ? '、カラーテーブル ' + tables + ' 個' : '') + ')';
    }},
    'round-trip-put-back': {look: 'note', ja: (r) => {
      const [, name, offset, how] = ROUND_TRIP['round-trip-put-back'].exec(r.english);
      return name + ': オフセット ' + offset + ' に書き戻しました (' + putBackHow(how) + ')';
    }},
    'round-trip-wrote': {look: 'note', ja: (r) =>
      ROUND_TRIP['round-trip-wrote'].exec(r.english)[1] + ' を書きました'},
    'round-trip-elsewhere': {look: 'warning', ja: (r) => {
      const [, name, from, into] = ROUND_TRIP['round-trip-elsewhere'].exec(r.english);
      return name + ': ' + from + ' から来た画像ですが、' + into + ' に書き戻します';
    }},
  });

  function languageOf(name) {
    return Object.prototype.hasOwnProperty.call(WORDS, name) ? name : 'en';
  }

  /* The page's text of key with its parameters: a string, or for notes
   * with a link an array of strings and nodes. */
  function text(language, key, params) {
    const words = WORDS[languageOf(language)][key] ?? WORDS.en[key];
    if (words === undefined)
      return key;
    return typeof words === 'function' ? words(params || {}) : words;
  }

  /* The look of a report and its words in language (r.english: the
   * English line with the user's names). */
  function report(language, r) {
    const entry = Object.prototype.hasOwnProperty.call(REPORTS, r.kind) ? REPORTS[r.kind] : null;
    const words = languageOf(language) === 'ja' && entry && entry.ja ? entry.ja(r) : r.english;
    return {look: lookOf(r.kind), words};
  }

  /* The look of a kind of report: a warning for a kind without an entry. */
  function lookOf(kind) {
    return Object.prototype.hasOwnProperty.call(REPORTS, kind) ? REPORTS[kind].look : 'warning';
  }

  /* The kinds of report that have Japanese words. */
  const kindsInJapanese = () => Object.keys(REPORTS).filter((kind) => REPORTS[kind].ja);

  window.grelvoTexts = {languages: Object.keys(WORDS), text, report, languageOf, lookOf,
                        roundTripKind, kindsInJapanese};
})();
