<?php
// Batch download for the VORN launcher.
//
// Request: POST with the form field "files", the bzip2-compressed list of
// object names separated by "*" (for example "a\b.dat.bz2*c.txt.bz2").
// Reply: the named objects' bytes back to back, in request order. An object
// that cannot be delivered ends the reply with "Missing <name>".
//
// Objects are the *.bz2 files in this script's folder and below. A name that
// would lead out of that folder (absolute, "..", drive letter, NUL, a
// symbolic link pointing elsewhere) is answered like a missing object.

declare(strict_types=1);

const OBJECT_SUFFIX = '.bz2';

function plain_reply(int $status, string $text): void
{
    http_response_code($status);
    header('Content-Type: text/plain; charset=UTF-8');
    echo $text;
}

// The real path of the object named by $name under $root, or null when the
// name is not a plain relative object name inside $root.
function object_path(string $root, string $name): ?string
{
    if ($name === '' || strpos($name, "\0") !== false) {
        return null;
    }
    if (substr($name, -strlen(OBJECT_SUFFIX)) !== OBJECT_SUFFIX) {
        return null;
    }
    if (preg_match('/^[A-Za-z]:/', $name) === 1) {
        return null;
    }
    $relative = str_replace('\\', '/', $name);
    if ($relative[0] === '/') {
        return null;
    }
    foreach (explode('/', $relative) as $part) {
        if ($part === '' || $part === '.' || $part === '..') {
            return null;
        }
    }
    $real = realpath($root . '/' . $relative);
    if ($real === false || strncmp($real, $root . '/', strlen($root) + 1) !== 0 || !is_file($real)) {
        return null;
    }
    return $real;
}

if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST' || !isset($_POST['files']) || !is_string($_POST['files'])) {
    plain_reply(400, 'Bad request: POST the field "files"');
    exit;
}

$list = bzdecompress($_POST['files']);
if (!is_string($list)) {
    plain_reply(400, 'Bad request: "files" is not a bzip2 stream');
    exit;
}

$root = realpath(__DIR__);
set_time_limit(0);
while (ob_get_level() > 0) {
    ob_end_clean();
}
header('Content-Type: application/octet-stream');
header('X-Content-Type-Options: nosniff');
header('Cache-Control: no-store');

foreach (explode('*', $list) as $name) {
    $path = object_path($root, $name);
    $object = $path === null ? false : @fopen($path, 'rb');
    if ($object === false) {
        echo 'Missing ' . $name;
        break;
    }
    fpassthru($object);
    fclose($object);
    flush();
}
