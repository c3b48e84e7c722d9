// A callback channel of the shell's script interface (the updater's download
// progress). It is passed to a command as an argument and serialised as
// "__CHANNEL__:" + its callback id. Messages carry an index and reach the
// handler strictly in index order: a later one waits until the missing ones
// arrived. An end message names the last index; once every message up to it
// was delivered the channel unregisters itself.

type Callback = (message: unknown) => void;

const callbacks = new Map<number, Callback>();
let next_id = 1;

// The shell calls this with a channel's callback id and the raw message.
export function deliver_to_channel(id: number, message: unknown): boolean {
  const callback = callbacks.get(id);
  if (!callback) return false;
  callback(message);
  return true;
}

// The window's shell delivers channel messages by calling this global.
(globalThis as { __KARTONIX_CHANNEL__?: typeof deliver_to_channel }).__KARTONIX_CHANNEL__ = deliver_to_channel;

export class Channel<T = unknown> {
  readonly id: number;
  on_message: (message: T) => void;
  private next_index = 0;
  private held = new Map<number, T>();
  private end_index: number | null = null;

  constructor(on_message: (message: T) => void = () => {}) {
    this.on_message = on_message;
    this.id = next_id++;
    callbacks.set(this.id, (raw) => this.receive(raw));
  }

  private receive(raw: unknown): void {
    const message = raw as { index?: number; message?: T; end?: boolean };
    if (message.end) {
      this.end_index = message.index ?? -1;
    } else if (typeof message.index === "number") {
      this.held.set(message.index, message.message as T);
    }
    while (this.held.has(this.next_index)) {
      const value = this.held.get(this.next_index) as T;
      this.held.delete(this.next_index);
      this.next_index += 1;
      this.on_message(value);
    }
    if (this.end_index !== null && this.next_index > this.end_index) this.close();
  }

  close(): void {
    callbacks.delete(this.id);
  }

  get registered(): boolean {
    return callbacks.has(this.id);
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}
