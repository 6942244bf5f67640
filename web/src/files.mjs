// The files a user hands the viewer: picked, dropped (folders too), or
// chosen as a folder through the File System Access API, and the names
// their PNG (or SVG) copies take.

// Every file under a dropped item (a file, or a folder walked to its end).
async function entryFiles(entry, out) {
  if (entry.isFile) {
    out.push(await new Promise((resolve, reject) => entry.file(resolve, reject)));
    return;
  }
  if (!entry.isDirectory) return;
  const reader = entry.createReader();
  // readEntries answers in batches until it answers none.
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (!batch.length) break;
    for (const child of batch) await entryFiles(child, out);
  }
}

// The files of a drop, and whether a folder was among them.
export async function droppedFiles(dataTransfer) {
  const entries = [...dataTransfer.items].map((item) => item.webkitGetAsEntry?.()).filter(Boolean);
  if (!entries.length) return { files: [...dataTransfer.files], folder: false };
  const files = [];
  for (const entry of entries) await entryFiles(entry, files);
  return { files, folder: entries.some((e) => e.isDirectory) };
}

// Every file of a folder handle (File System Access API), depth first.
export async function directoryFiles(handle, out = []) {
  for await (const child of handle.values()) {
    if (child.kind === 'file') out.push(await child.getFile());
    else await directoryFiles(child, out);
  }
  return out;
}

// Files sorted by their path within what was opened, then by name.
export function sortFiles(files) {
  const key = (f) => f.webkitRelativePath || f.name;
  return [...files].sort((a, b) => key(a).localeCompare(key(b), undefined, { numeric: true }));
}

// The PNG name of a picture: a picture's extension is replaced, any other
// name kept whole, and a name already given gets " (2)", " (3)", ...
export function pngName(name, taken = null, type = 'png') {
  const base = name.replace(/\.(pict|pct|pic)$/i, '');
  let out = `${base}.${type}`;
  for (let n = 2; taken?.has(out.toLowerCase()); ++n) out = `${base} (${n}).${type}`;
  taken?.add(out.toLowerCase());
  return out;
}
