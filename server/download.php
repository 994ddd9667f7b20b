<?php
// Batch endpoint of the updater: one POST fetches many small published files at once.
//
// Request: POST with the form field "files" = bzip2 compression of the list
//   "a.txt.bz2*b\c.txt.bz2"   (names below this folder, "\" or "/" separated, "*" between)
// Answer, 200: the files' bzip2 streams concatenated in the order of the list.
//   404 "Missing <name>": the first listed name that is not a published ".bz2" file; no stream.
//   400 "Refused: ...": a name that leaves this folder, or a field that is not a bzip2 list.
//   413 "Refused: ...": more than one updater batch asks for (see the limits below), a file
//       that the updater fetches by GET, a name listed twice or longer than any published
//       path, or a bzip2 bomb.
//   405: any method but POST.
// Every refusal is decided before the first byte of file data goes out. Files are streamed from
// disk, never read whole into memory. See README.md for the limits and for deployment.

// Where the published files lie: this script sits beside files.xml by default.
const PUBLISHED_DIR = __DIR__;

// The updater adds names to a batch while the sum of their ".bz2" sizes is not above
// BATCH_LIMIT, and never batches a file above BIG_FILE_THRESHOLD. So in every list it sends,
// the files before the last one add up to at most BATCH_LIMIT, and the whole list to at most
// BATCH_LIMIT + BIG_FILE_THRESHOLD = 28,311,552 bytes (27 MiB). A name that comes after the
// sum has passed BATCH_LIMIT belongs to no batch of the updater.
const BATCH_LIMIT = 18 * 1048576;
const BIG_FILE_THRESHOLD = 9437184;
// The shortest ".bz2" there is: the stream of an empty file, 14 bytes. A batch is closed by
// the first name that takes the sum above BATCH_LIMIT, so it holds at most
// floor(BATCH_LIMIT / 14) + 1 = 1,348,170 names.
const SMALLEST_BZ2 = 14;
define('MAX_NAMES', intdiv(BATCH_LIMIT, SMALLEST_BZ2) + 1);
// Cap of the decompressed list, so that a few hundred posted bytes cannot expand without end.
// 16 MiB holds 100,000 names of 160 bytes, far more than any batch of a real game needs.
const MAX_LIST_BYTES = 16 * 1024 * 1024;
// The longest name an updater sends: publish refuses paths above 4,094 bytes (what the
// updater's path converters carry whole), and ".bz2" follows the path. A longer name is
// refused before it is copied, split or echoed: a name of "x" and 16 MiB of "/" would otherwise
// become an array of 16 million parts, far beyond the memory limit.
const MAX_NAME_BYTES = 4094 + 4;
// Wall time on some systems, CPU time on Linux (there the deployment's timeouts bound a slow
// reader, see README.md). The biggest batch, 27 MiB, reaches a player at 48 KB/s within it.
const TIME_LIMIT_SECONDS = 600;
// Small files are gathered into writes of this size: one write per file would cost a system
// call and a FastCGI record each, the most of a batch's time.
const OUTPUT_CHUNK = 262144;

// Warnings must never end up inside a stream of file data.
ini_set('display_errors', '0');
set_time_limit(TIME_LIMIT_SECONDS);

function answer(int $status, string $text): void {
    http_response_code($status);
    header('Content-Type: text/plain; charset=utf-8');
    header('Cache-Control: no-store');
    echo $text;
    exit;
}

// The list as text, or null when the field is not a bzip2 stream. Decompresses through a
// temporary file and bzread so that only MAX_LIST_BYTES + 1 bytes are ever produced.
function decompressList(string $compressed): ?string {
    $path = tempnam(sys_get_temp_dir(), 'updater-list-');
    if ($path === false) answer(500, 'Refused: no room for the list');
    file_put_contents($path, $compressed);
    $stream = @bzopen($path, 'r');
    @unlink($path);
    if ($stream === false) return null;
    $list = '';
    while (strlen($list) <= MAX_LIST_BYTES) {
        $chunk = @bzread($stream, 65536);
        if ($chunk === false || bzerrno($stream) !== 0) {
            bzclose($stream);
            return null;
        }
        if ($chunk === '') break;
        $list .= $chunk;
    }
    bzclose($stream);
    if (strlen($list) > MAX_LIST_BYTES) {
        answer(413, 'Refused: the file list is longer than ' . MAX_LIST_BYTES . ' bytes');
    }
    return $list;
}

// The name's path below PUBLISHED_DIR with "/" separators and without empty or "." parts, so
// that "a\b.bz2", "a/b.bz2" and "./a//b.bz2" are one file; null when it would leave the folder.
function relativePath(string $name): ?string {
    if ($name === '' || strpos($name, "\0") !== false) return null;
    $relative = str_replace('\\', '/', $name);
    if ($relative[0] === '/' || preg_match('/^[A-Za-z]:/', $relative)) return null;
    $parts = [];
    foreach (explode('/', $relative) as $part) {
        if ($part === '..') return null;
        if ($part !== '' && $part !== '.') $parts[] = $part;
    }
    return $parts ? implode('/', $parts) : null;
}

// Names are walked in place rather than split into an array: a list of many names must not
// cost PHP an array of as many strings. A name longer than MAX_NAME_BYTES is yielded cut to one
// byte more than that, enough for the caller to refuse it without ever holding it whole.
function listedNames(string $list): Generator {
    $start = 0;
    for (;;) {
        $end = strpos($list, '*', $start);
        $length = ($end === false ? strlen($list) : $end) - $start;
        yield substr($list, $start, min($length, MAX_NAME_BYTES + 1));
        if ($end === false) return;
        $start = $end + 1;
    }
}

if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
    header('Allow: POST');
    answer(405, 'Refused: only POST requests are answered');
}
$field = $_POST['files'] ?? null;
if (!is_string($field) || $field === '') answer(400, 'Refused: no "files" field');
$list = decompressList($field);
if ($list === null) answer(400, 'Refused: the "files" field is not a bzip2 stream');
if (substr_count($list, '*') >= MAX_NAMES) {
    answer(413, 'Refused: more than ' . MAX_NAMES . ' names in one list');
}

// One pass decides the whole answer before any data goes out; the first fault in list order
// is the one reported. $seen grows only while names pass, so by the files that really exist.
$seen = [];
$sum = 0;
foreach (listedNames($list) as $name) {
    if (strlen($name) > MAX_NAME_BYTES) {
        answer(413, 'Refused: a name longer than ' . MAX_NAME_BYTES . ' bytes');
    }
    $relative = relativePath($name);
    if ($relative === null) answer(400, 'Refused: ' . $name);
    if (isset($seen[$relative])) answer(413, 'Refused: ' . $name . ' is listed twice');
    $seen[$relative] = true;
    if ($sum > BATCH_LIMIT) {
        answer(413, 'Refused: more than one batch; the files before ' . $name . ' add up to ' .
                    $sum . ' bytes, above ' . BATCH_LIMIT);
    }
    $path = PUBLISHED_DIR . '/' . $relative;
    if (substr($name, -4) !== '.bz2' || !is_file($path) || !is_readable($path)) {
        answer(404, 'Missing ' . $name);
    }
    $size = filesize($path);
    if ($size > BIG_FILE_THRESHOLD) {
        answer(413, 'Refused: ' . $name . ' has ' . $size . ' bytes, above ' . BIG_FILE_THRESHOLD .
                    '; files that big are fetched by GET');
    }
    $sum += $size;
}

header('Content-Type: application/octet-stream');
header('Cache-Control: no-store');
// No Content-Length: a file replaced by a publish while this answer runs must not break the
// framing; a changed stream then fails its digest check on the player's side instead.
while (ob_get_level() > 0) ob_end_flush();
$pending = '';
foreach (listedNames($list) as $name) {
    $file = @fopen(PUBLISHED_DIR . '/' . relativePath($name), 'rb');
    if ($file === false) exit;
    while (($data = fread($file, 65536)) !== false && $data !== '') {
        $pending .= $data;
        if (strlen($pending) < OUTPUT_CHUNK) continue;
        echo $pending;
        $pending = '';
        if (connection_aborted()) exit;
    }
    fclose($file);
}
echo $pending;
