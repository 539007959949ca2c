// An in-page stand-in for the program: named commands answered from fixture
// state, and program events raised by hand, so views run without a back end.

export type FakeArgs = Record<string, unknown>;
export type FakeHandler = (args: FakeArgs, backend: FakeBackend) => unknown;
type Deliver = (name: string, payload: unknown) => void;

export interface FakeCall {
  name: string;
  args: FakeArgs;
}

// The text the real program answers for a command whose body is not built.
export const notAvailable = (name: string) => `Command ${name} is not available in this build`;

export class FakeBackend {
  readonly calls: FakeCall[] = [];
  readonly emitted: { event: string; payload: unknown }[] = [];
  private readonly handlers = new Map<string, FakeHandler>();
  private deliver: Deliver = () => undefined;

  // Fixtures: a value answers as it stands (a function computes the answer
  // from the arguments; an Error or a thrown text rejects).
  constructor(fixtures: Record<string, unknown> = {}) {
    this.on("plugin:app|version", "0.3.111");
    this.on("plugin:window|set_title", null);
    this.on("plugin:event|emit", (args: FakeArgs) => {
      this.emitted.push({ event: String(args.event), payload: args.payload ?? null });
      this.emit(String(args.event), args.payload ?? null);
      return null;
    });
    for (const [name, value] of Object.entries(fixtures)) this.on(name, value);
  }

  attach(deliver: Deliver): void {
    this.deliver = deliver;
  }

  on(name: string, answer: unknown): this {
    this.handlers.set(name, typeof answer === "function" ? (answer as FakeHandler) : () => structuredClone(answer));
    return this;
  }

  fail(name: string, error: string): this {
    this.handlers.set(name, () => {
      throw error;
    });
    return this;
  }

  callsOf(name: string): FakeArgs[] {
    return this.calls.filter((c) => c.name === name).map((c) => c.args);
  }

  async invoke(name: string, args: FakeArgs): Promise<unknown> {
    this.calls.push({ name, args });
    const handler = this.handlers.get(name);
    if (!handler) throw notAvailable(name);
    return await handler(args, this);
  }

  // Raises a program event in the page, as the program would.
  emit(event: string, payload: unknown = null): void {
    this.deliver(event, payload);
  }
}
