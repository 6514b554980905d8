<?php
// Batch download for the VORN launcher.
//
// Request: POST with the form field "files", the bzip2-compressed list of
// object names separated by "*" (for example "a\b.dat.bz2*c.txt.zst").
// Reply: the named objects' bytes back to back, in request order. An object
// that cannot be delivered ends the reply with "Missing <name>".
// The launcher's side of this protocol, with its size limits, is
// engine/fetch/batch_protocol.h.
//
// Objects are the *.bz2 files in this script's folder and below, and the
// *.zst files beside them (the zstd objects that newer launchers ask for). A name that
// would lead out of that folder (absolute, "..", drive letter, NUL, a
// symbolic link pointing elsewhere) is answered like a missing object.
//
// A launcher sends at most 18 MiB of objects plus one of at most 9 MiB per
// batch and never names an object twice, so anything beyond that is refused
// before a byte is sent: a name given twice (400), objects adding up to more
// than REPLY_LIMIT (413), a list that unpacks to more than LIST_LIMIT (413).
// The list is unpacked as a stream, so a small request cannot exhaust memory.
//
// A reply has a deadline (TIME_BASE plus TIME_PER_MIB per MiB it carries). It
// is handed out in small chunks, and a reader that has gone, a write that
// failed, or a passed deadline ends it. PHP cannot cut short one write that
// blocks on a reader who reads nothing: the front server takes each reply off
// PHP at once (nginx: fastcgi_buffering, see the example config), so that a
// slow reader never holds a PHP worker.

declare(strict_types=1);

const OBJECT_SUFFIXES = ['.bz2', '.zst'];
const LIST_LIMIT = 64 << 20;    // bytes of the unpacked name list
const REPLY_LIMIT = 32 << 20;   // bytes of objects in one reply
const NAME_LIMIT = 8192;        // no object name is longer (PATH_MAX is 4096)
const CHUNK = 1 << 17;          // bytes read at a time from the list
const SEND_CHUNK = 1 << 15;     // bytes of a reply handed out at a time
const TIME_BASE = 60;           // seconds every request may take
const TIME_PER_MIB = 30;        // plus this per MiB of reply (about 35 KB/s)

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
    if (!in_array(substr($name, -4), OBJECT_SUFFIXES, true)) {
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

// What one request asks for: the objects to send, in order, and the name
// that ends the reply as missing (null when every name was found); or the
// refusal to answer with instead.
final class Plan
{
    /** @var array<int, array{string, string}> name and real path, in request order */
    public array $objects = [];
    public int $bytes = 0;
    public ?string $missing = null;
    public ?int $refusalStatus = null;
    public string $refusalText = '';

    /** @var array<string, true> names already taken, with "/" separators */
    private array $seen = [];

    public function __construct(private string $root)
    {
    }

    // Takes the next name of the list. Names after the first missing one or
    // after a refusal are not looked at: the reply ends before them.
    public function add(string $name): void
    {
        if ($this->missing !== null || $this->refusalStatus !== null) {
            return;
        }
        $key = str_replace('\\', '/', $name);
        if (isset($this->seen[$key])) {
            $this->refuse(400, 'Bad request: an object is named twice: ' . $name);
            return;
        }
        $path = object_path($this->root, $name);
        if ($path === null) {
            $this->missing = $name;
            return;
        }
        $this->seen[$key] = true;
        $size = @filesize($path);
        $this->bytes += $size === false ? 0 : $size;
        if ($this->bytes > REPLY_LIMIT) {
            $this->refuse(413, 'Request too large: the objects add up to more than ' . (REPLY_LIMIT >> 20) . ' MiB');
            return;
        }
        $this->objects[] = [$name, $path];
    }

    // Whether further names still matter.
    public function isOpen(): bool
    {
        return $this->missing === null && $this->refusalStatus === null;
    }

    public function refuse(int $status, string $text): void
    {
        if ($this->refusalStatus === null) {
            $this->refusalStatus = $status;
            $this->refusalText = $text;
        }
    }
}

// Unpacks the posted list chunk by chunk into a plan. The whole list is read
// (up to LIST_LIMIT) so that an oversized list is always answered as such.
function read_plan(string $compressed, string $root): Plan
{
    $plan = new Plan($root);
    // libbzip2's file interface hands out at most what is asked for; it needs
    // a real file to read from.
    $spool = tmpfile();
    if ($spool === false || fwrite($spool, $compressed) !== strlen($compressed) || !fflush($spool)) {
        $plan->refuse(503, 'Service unavailable: no room for the request');
        return $plan;
    }
    $stream = @bzopen(stream_get_meta_data($spool)['uri'], 'r');
    if ($stream === false) {
        $plan->refuse(400, 'Bad request: "files" is not a bzip2 stream');
        return $plan;
    }
    $unpacked = 0;
    $name = '';
    try {
        while (true) {
            $chunk = @bzread($stream, CHUNK);
            if ($chunk === false || bzerrno($stream) !== 0) {
                $plan = new Plan($root);
                $plan->refuse(400, 'Bad request: "files" is not a bzip2 stream');
                return $plan;
            }
            if ($chunk === '') {
                break;
            }
            $unpacked += strlen($chunk);
            if ($unpacked > LIST_LIMIT) {
                $plan = new Plan($root);
                $plan->refuse(413, 'Request too large: the list unpacks to more than ' . (LIST_LIMIT >> 20) . ' MiB');
                return $plan;
            }
            if (!$plan->isOpen()) {
                continue;  // only counting now
            }
            $pieces = explode('*', $chunk);
            $last = array_pop($pieces);
            foreach ($pieces as $piece) {
                $plan->add($name . $piece);
                $name = '';
                if (!$plan->isOpen()) {
                    break;
                }
            }
            if ($plan->isOpen()) {
                $name .= $last;
                if (strlen($name) > NAME_LIMIT) {
                    $plan->refuse(400, 'Bad request: a name is longer than ' . NAME_LIMIT . ' bytes');
                    $name = '';
                }
            }
        }
        $plan->add($name);
    } finally {
        bzclose($stream);
        fclose($spool);
    }
    return $plan;
}

if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST' || !isset($_POST['files']) || !is_string($_POST['files'])) {
    plain_reply(400, 'Bad request: POST the field "files"');
    exit;
}

set_time_limit(TIME_BASE);
$plan = read_plan($_POST['files'], realpath(__DIR__));
unset($_POST['files']);
if ($plan->refusalStatus !== null) {
    plain_reply($plan->refusalStatus, $plan->refusalText);
    exit;
}

// set_time_limit counts CPU time only; the deadline also bounds the time a
// slow reader holds the reply.
$seconds = TIME_BASE + TIME_PER_MIB * intdiv($plan->bytes + (1 << 20) - 1, 1 << 20);
set_time_limit($seconds);
$deadline = microtime(true) + $seconds;

while (ob_get_level() > 0) {
    ob_end_clean();
}
header('Content-Type: application/octet-stream');
header('X-Content-Type-Options: nosniff');
header('Cache-Control: no-store');

$out = fopen('php://output', 'wb');

// Hands one chunk to the reader; false when the reply must end here.
function send($out, string $bytes, float $deadline): bool
{
    $written = fwrite($out, $bytes);
    flush();
    return $written === strlen($bytes) && connection_aborted() === 0 && microtime(true) <= $deadline;
}

foreach ($plan->objects as [$name, $path]) {
    $object = @fopen($path, 'rb');
    if ($object === false) {
        // Removed since it was looked up: end the reply as for any missing object.
        send($out, 'Missing ' . $name, $deadline);
        exit;
    }
    while (!feof($object)) {
        $bytes = fread($object, SEND_CHUNK);
        if ($bytes === false || !send($out, $bytes, $deadline)) {
            exit;
        }
    }
    fclose($object);
}
if ($plan->missing !== null) {
    send($out, 'Missing ' . $plan->missing, $deadline);
}
