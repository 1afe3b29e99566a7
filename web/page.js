// The page's one script: it keeps the chosen files in memory, runs a program
// of the suite on them in a fresh WebAssembly instance each time, and shows
// what the run printed and wrote. Nothing is sent anywhere.
'use strict';

// The folder a run's program works in, holding a copy of every chosen file.
const RUN_FOLDER = '/work';

// The chosen files, in their order: {name, bytes (Uint8Array), ticked}.
const chosen = [];
// The Blob URLs of the last run's downloads, revoked when the next run starts.
let offered = [];
let running = false;
// Runs shown so far, on the body as data-runs: a mark for whoever waits.
let runs = 0;

const $ = (id) => document.getElementById(id);

// --- The programs: one module, compiled once, one instance a run -----------

let compiled = null;

// The WebAssembly module, compiled from its bytes (so that the server's type
// for .wasm does not matter), once a page load.
function wasm_module() {
    if (compiled === null) {
        compiled = fetch('vesko-web.wasm')
            .then((response) => {
                if (!response.ok) throw new Error('vesko-web.wasm: ' + response.status + ' ' + response.statusText);
                return response.arrayBuffer();
            })
            .then((bytes) => WebAssembly.compile(bytes));
    }
    return compiled;
}

// Collects the bytes a stream receives, one a call; `null` is the runtime's
// flush. bytes() is what arrived, whole, with or without a final line end.
function byte_sink() {
    let held = new Uint8Array(4096);
    let length = 0;
    return {
        put: (byte) => {
            if (byte === null || byte === undefined) return;
            if (length === held.length) {
                const grown = new Uint8Array(held.length * 2);
                grown.set(held);
                held = grown;
            }
            held[length++] = byte & 0xff;
        },
        bytes: () => held.slice(0, length),
    };
}

// The files under `folder` in the instance's file system: name -> bytes.
function folder_files(FS, folder, prefix = '') {
    const found = new Map();
    for (const name of FS.readdir(folder)) {
        if (name === '.' || name === '..') continue;
        const path = folder + '/' + name;
        try {
            const mode = FS.stat(path).mode;
            if (FS.isDir(mode)) {
                for (const [inner, bytes] of folder_files(FS, path, prefix + name + '/')) found.set(inner, bytes);
            } else if (FS.isFile(mode)) {
                // A file that a run made unreadable to its owner is
                // still offered: the page reads it all the same.
                if ((mode & 0o400) === 0) FS.chmod(path, mode | 0o400);
                found.set(prefix + name, FS.readFile(path));
            }
        } catch (error) {
            if (error && error.errno !== undefined) throw new Error(prefix + name + ': errno ' + error.errno);
            throw error;
        }
    }
    return found;
}

function same_bytes(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
}

// Runs `program` with `words` in a new instance on a new folder holding
// `files`. Resolves to {status (a number, or null when the run failed),
// failure (a text, or ''), stdout, stderr (bytes), written: [{name, bytes}]}.
async function run_program(program, words, files) {
    const module = await wasm_module();
    const stdout = byte_sink();
    const stderr = byte_sink();
    const runtime = []; // the runtime's own messages (an abort's reason)
    let exited = null;
    let refuse;
    const refused = new Promise((_, reject) => {
        refuse = reject;
    });
    refused.catch(() => {}); // an abort inside callMain is told by its throw
    const result = (status, failure, written) => ({
        status,
        failure,
        stdout: stdout.bytes(),
        stderr: stderr.bytes(),
        written,
    });
    let instance;
    try {
        instance = await Promise.race([
            createVesko({
                thisProgram: program,
                noInitialRun: true,
                instantiateWasm: (imports, receive) => {
                    // A throw from receive (the runtime's start) fails the run too.
                    WebAssembly.instantiate(module, imports)
                        .then((made) => receive(made, module))
                        .catch(refuse);
                    return {};
                },
                preRun: [(m) => m.FS.init(() => null, stdout.put, stderr.put)],
                print: (text) => runtime.push(text),
                printErr: (text) => runtime.push(text),
                onExit: (status) => {
                    exited = status;
                },
                onAbort: (what) => refuse(new Error('aborted: ' + what)),
            }),
            refused,
        ]);
    } catch (error) {
        return result(null, 'the program did not start: ' + describe(error, runtime), []);
    }
    const FS = instance.FS;
    let before;
    try {
        FS.mkdir(RUN_FOLDER);
        FS.chdir(RUN_FOLDER);
        for (const file of files) FS.writeFile(file.name, file.bytes);
        before = folder_files(FS, RUN_FOLDER);
    } catch (error) {
        return result(null, 'the files could not be given to the program: ' + describe(error, runtime), []);
    }
    let status = null;
    let failure = '';
    try {
        const returned = instance.callMain(words);
        status = exited !== null ? exited : returned;
    } catch (error) {
        // exit() ends the program by throwing ExitStatus.
        if (error && error.name === 'ExitStatus' && typeof error.status === 'number') status = error.status;
        else failure = describe(error, runtime);
    }
    if (status === null && failure === '') failure = 'the program ended without an exit status';
    const written = [];
    try {
        for (const [name, bytes] of folder_files(FS, RUN_FOLDER)) {
            const old = before.get(name);
            if (old === undefined || !same_bytes(old, bytes)) written.push({ name, bytes: Uint8Array.from(bytes) });
        }
    } catch (error) {
        if (failure === '') failure = 'the written files could not be read: ' + describe(error, runtime);
    }
    return result(failure === '' ? status : null, failure, written);
}

function describe(error, runtime) {
    let text = error instanceof Error ? error.name + ': ' + error.message : String(error);
    const said = runtime.filter((line) => line !== '').join(' ');
    if (said !== '' && !text.includes(said)) text += ' (' + said + ')';
    return text;
}

// --- Words ---------------------------------------------------------------

// The words of a command line: separated by blanks; "..." holds blanks, with
// \" and \\ inside; '...' holds anything but '.
function split_words(line) {
    const words = [];
    let word = null;
    for (let at = 0; at < line.length; ++at) {
        const c = line[at];
        if (/\s/.test(c)) {
            if (word !== null) words.push(word);
            word = null;
        } else if (c === '"' || c === "'") {
            const end = c === "'" ? line.indexOf("'", at + 1) : closing_quote(line, at + 1);
            if (end < 0) throw new Error('a quote ' + c + ' is not closed');
            let inner = line.slice(at + 1, end);
            if (c === '"') inner = inner.replace(/\\(["\\])/g, '$1');
            word = (word ?? '') + inner;
            at = end;
        } else {
            word = (word ?? '') + c;
        }
    }
    if (word !== null) words.push(word);
    return words;
}

function closing_quote(line, from) {
    for (let at = from; at < line.length; ++at) {
        if (line[at] === '\\' && at + 1 < line.length) ++at;
        else if (line[at] === '"') return at;
    }
    return -1;
}

// A word as split_words reads it back.
function quote_word(word) {
    if (/^[A-Za-z0-9_.,:=+%@\/-]+$/.test(word)) return word;
    return '"' + word.replace(/(["\\])/g, '\\$1') + '"';
}

// --- The common tasks: program and words from the ticked files -------------

function base_name(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name;
}

// The library's name: the first module's base name, in lower case, as
// docs name CLIB.O's library clib.lib; never one of the files.
function library_name(names) {
    const taken = new Set(chosen.map((file) => file.name));
    let name = base_name(names[0]).toLowerCase() + '.lib';
    for (let n = 2; taken.has(name); ++n) name = 'library' + (n === 2 ? '' : n) + '.lib';
    return name;
}

// Each task: how many ticked files it needs, and its program and words.
const TASKS = {
    list: { needs: 1, command: (names) => ['vesko-list', names] },
    disassemble: { needs: 1, command: (names) => ['vesko-list', ['-d', ...names]] },
    symbols: { needs: 1, command: (names) => ['vesko-nm', names] },
    convert: { needs: 1, command: (names) => ['vesko', [names[0]]] },
    compare: { needs: 2, command: (names) => ['vesko-diff', names.slice(0, 2)] },
    'compare-page': { needs: 2, command: (names) => ['vesko-diff', ['--html', 'diff.html', ...names.slice(0, 2)]] },
    library: { needs: 1, command: (names) => ['vesko-lib', ['create', library_name(names), ...names]] },
};

function run_task(task) {
    const names = chosen.filter((file) => file.ticked).map((file) => file.name);
    const { needs, command } = TASKS[task];
    if (names.length < needs) {
        show_status(
            needs === 1 ? 'Tick a file first (choose or drop one above).' : 'Tick two files to compare (the first is OLD).',
            'error'
        );
        return;
    }
    const [program, words] = command(names);
    $('program').value = program;
    $('words').value = words.map(quote_word).join(' ');
    run_command();
}

// --- Running and showing ---------------------------------------------------

function show_status(text, kind) {
    const status = $('status');
    status.textContent = text;
    status.className = 'status ' + (kind ?? '');
}

function set_busy(busy) {
    running = busy;
    for (const button of document.querySelectorAll('button')) button.disabled = busy || button.dataset.off === 'true';
    document.body.classList.toggle('busy', busy);
}

const decoder = new TextDecoder('utf-8', { ignoreBOM: true });

async function run_command() {
    if (running) return;
    const program = $('program').value;
    let words;
    try {
        words = split_words($('words').value);
    } catch (error) {
        show_status('The words cannot be read: ' + error.message + '.', 'error');
        return;
    }
    set_busy(true);
    show_status('Running ' + program + '…', 'running');
    for (const url of offered) URL.revokeObjectURL(url);
    offered = [];
    // The status line is painted before the program takes the thread.
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    let run;
    try {
        run = await run_program(program, words, chosen);
    } catch (error) {
        run = { status: null, failure: describe(error, []), stdout: new Uint8Array(), stderr: new Uint8Array(), written: [] };
    }
    show_run(program, words, run);
    set_busy(false);
}

function show_run(program, words, run) {
    $('result').hidden = false;
    $('ran').textContent = [program, ...words].map(quote_word).join(' ');
    $('stdout').textContent = decoder.decode(run.stdout);
    $('stderr').textContent = decoder.decode(run.stderr);
    const section = $('output-section');
    section.dataset.status = run.status === null ? 'failed' : String(run.status);
    if (run.status === null) {
        show_status(program + ' failed: ' + run.failure + '. The copy that ran is thrown away; the next run starts afresh.', 'error');
    } else {
        // vesko-diff's 1 is an answer, not a failure: the two differ.
        const differ = program === 'vesko-diff' && run.status === 1;
        show_status(
            program + ' ended with exit status ' + run.status + (differ ? ': the two differ.' : '.'),
            run.status === 0 ? 'good' : differ ? 'differ' : 'error'
        );
    }
    show_written(run.written);
    document.body.dataset.runs = String(++runs);
}

function show_written(written) {
    const list = $('written');
    list.replaceChildren();
    $('written-part').hidden = written.length === 0;
    let page = null;
    for (const file of written) {
        const url = URL.createObjectURL(new Blob([file.bytes], { type: 'application/octet-stream' }));
        offered.push(url);
        const item = document.createElement('li');
        const link = document.createElement('a');
        link.href = url;
        link.download = file.name.replace(/.*\//, '');
        link.textContent = file.name;
        link.className = 'download';
        const size = document.createElement('span');
        size.className = 'size';
        size.textContent = ' ' + file.bytes.length + (file.bytes.length === 1 ? ' byte ' : ' bytes ');
        const keep = document.createElement('button');
        keep.type = 'button';
        keep.className = 'keep';
        keep.textContent = 'Add to the files';
        keep.addEventListener('click', () => {
            add_file(link.download, file.bytes);
            keep.disabled = true;
            keep.dataset.off = 'true';
            keep.textContent = 'Added';
        });
        item.append(link, size, keep);
        list.append(item);
        if (page === null && /\.html?$/i.test(file.name)) page = file;
    }
    // A page shown whole in a new frame, without scripts and in an origin
    // of its own; the last run's frame goes with its page.
    $('page')?.remove();
    $('page-part').hidden = page === null;
    if (page === null) return;
    $('page-heading').textContent = 'The page ' + page.name;
    const frame = document.createElement('iframe');
    frame.id = 'page';
    frame.setAttribute('sandbox', '');
    frame.title = 'The page ' + page.name + ' that the program wrote';
    frame.srcdoc = decoder.decode(page.bytes);
    $('page-part').append(frame);
}

// --- The chosen files -------------------------------------------------------

function add_file(name, bytes) {
    const at = chosen.findIndex((file) => file.name === name);
    const file = { name, bytes, ticked: true };
    if (at >= 0) chosen[at] = file;
    else chosen.push(file);
    show_files();
}

async function add_files(list) {
    for (const file of list) add_file(file.name, new Uint8Array(await file.arrayBuffer()));
}

function show_files() {
    const list = $('file-list');
    list.replaceChildren();
    chosen.forEach((file, at) => {
        const item = document.createElement('li');
        const id = 'file-' + at;
        const tick = document.createElement('input');
        tick.type = 'checkbox';
        tick.id = id;
        tick.checked = file.ticked;
        tick.addEventListener('change', () => {
            file.ticked = tick.checked;
        });
        const label = document.createElement('label');
        label.htmlFor = id;
        label.textContent = file.name;
        const size = document.createElement('span');
        size.className = 'size';
        size.textContent = file.bytes.length + (file.bytes.length === 1 ? ' byte' : ' bytes');
        const up = document.createElement('button');
        up.type = 'button';
        up.textContent = '↑';
        up.title = 'Move ' + file.name + ' up';
        up.setAttribute('aria-label', up.title);
        up.disabled = at === 0 || running;
        up.dataset.off = String(at === 0);
        up.addEventListener('click', () => {
            chosen.splice(at - 1, 0, chosen.splice(at, 1)[0]);
            show_files();
            $('file-list').children[at - 1]?.querySelector('button')?.focus();
        });
        const remove = document.createElement('button');
        remove.type = 'button';
        remove.textContent = '×';
        remove.title = 'Remove ' + file.name;
        remove.setAttribute('aria-label', remove.title);
        remove.disabled = running;
        remove.addEventListener('click', () => {
            chosen.splice(at, 1);
            show_files();
        });
        item.append(tick, label, size, up, remove);
        list.append(item);
    });
    $('files-hint').hidden = chosen.length === 0;
}

// --- Wiring -----------------------------------------------------------------

function start() {
    const drop = $('drop');
    // A file dropped anywhere is taken, never opened in place of the page.
    for (const event of ['dragover', 'drop']) document.addEventListener(event, (e) => e.preventDefault());
    document.addEventListener('dragenter', () => drop.classList.add('over'));
    document.addEventListener('dragleave', (e) => {
        if (e.relatedTarget === null) drop.classList.remove('over');
    });
    document.addEventListener('drop', (e) => {
        drop.classList.remove('over');
        if (e.dataTransfer && e.dataTransfer.files.length > 0) add_files(e.dataTransfer.files);
    });
    $('file-input').addEventListener('change', async (e) => {
        await add_files(e.target.files);
        e.target.value = '';
    });
    for (const button of document.querySelectorAll('[data-task]'))
        button.addEventListener('click', () => run_task(button.dataset.task));
    $('command').addEventListener('submit', (e) => {
        e.preventDefault();
        run_command();
    });
    show_files();
    set_busy(true);
    wasm_module().then(
        () => {
            set_busy(false);
            show_status('Ready. Choose files, then a task or a program and its words.', 'ready');
            document.body.dataset.ready = 'true';
        },
        (error) => show_status('The programs could not be loaded: ' + describe(error, []), 'error')
    );
}

start();
