<?php
// Batch endpoint of the updater: one POST fetches many small published files at once.
//
// Request: POST with the form field "files" = bzip2 compression of the list
//   "a.txt.bz2*b\c.txt.bz2"   (names below this folder, "\" or "/" separated, "*" between)
// Answer, 200: the files' bzip2 streams concatenated in the order of the list.
//   404 "Missing <name>": the first listed name that is not a published ".bz2" file; no stream.
//   400 "Refused: ...": a name that leaves this folder, or a field that is not a bzip2 list.
//   413 "Refused: ...": a list longer than MAX_LIST_BYTES once decompressed (a bzip2 bomb).
//   405: any method but POST.
// Files are streamed from disk, never read whole into memory. See README.md for deployment.

// Where the published files lie: this script sits beside files.xml by default.
const PUBLISHED_DIR = __DIR__;
// Cap of the decompressed list. A batch of the updater lists files worth about 18 MB of
// compressed data, so even files of 60 bytes each with 50-byte names stay far below this.
const MAX_LIST_BYTES = 16 * 1024 * 1024;

// Warnings must never end up inside a stream of file data.
ini_set('display_errors', '0');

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

// The local path of a listed name, or null when it would leave PUBLISHED_DIR.
function localPath(string $name): ?string {
    if ($name === '' || strpos($name, "\0") !== false) return null;
    $relative = str_replace('\\', '/', $name);
    if ($relative[0] === '/' || preg_match('/^[A-Za-z]:/', $relative)) return null;
    foreach (explode('/', $relative) as $part) {
        if ($part === '..') return null;
    }
    return PUBLISHED_DIR . '/' . $relative;
}

// Names are walked in place rather than split into an array: a list of millions of names
// must not cost PHP an array of millions of strings.
function listedNames(string $list): Generator {
    $start = 0;
    for (;;) {
        $end = strpos($list, '*', $start);
        if ($end === false) {
            yield substr($list, $start);
            return;
        }
        yield substr($list, $start, $end - $start);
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

// Every name is checked before the first byte of data goes out.
foreach (listedNames($list) as $name) {
    if (localPath($name) === null) answer(400, 'Refused: ' . $name);
}
foreach (listedNames($list) as $name) {
    $path = localPath($name);
    if (substr($name, -4) !== '.bz2' || !is_file($path) || !is_readable($path)) {
        answer(404, 'Missing ' . $name);
    }
}

set_time_limit(0);
header('Content-Type: application/octet-stream');
header('Cache-Control: no-store');
// No Content-Length: a file replaced by a publish while this answer runs must not break the
// framing; a changed stream then fails its digest check on the player's side instead.
while (ob_get_level() > 0) ob_end_flush();
foreach (listedNames($list) as $name) {
    if (readfile(localPath($name)) === false || connection_aborted()) exit;
}
