// The window shell's updater and process plug-ins. They are called through
// the script interface directly: their failures are the plug-in's own and
// are not classified for the frame (only call_command classifies).
import { Channel } from "../bridge/channel";
import { close_resource } from "../state/commands";
import { invoke_plugin, type UpdateHandle } from "../state/records";

export type { UpdateHandle } from "../state/records";

export type UpdaterEvent =
  | { event: "Started"; data?: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface UpdaterApi {
  check(): Promise<UpdateHandle | null>;
  download_and_install(on_event: Channel<UpdaterEvent>, rid: number): Promise<unknown>;
  close(rid: number): Promise<unknown>;
  restart(): Promise<unknown>;
}

export const updater_api: UpdaterApi = {
  check: async () => (await invoke_plugin("plugin:updater|check")) ?? null,
  download_and_install: (on_event, rid) => invoke_plugin("plugin:updater|download_and_install", { onEvent: on_event, rid }),
  close: (rid) => close_resource(rid),
  restart: () => invoke_plugin("plugin:process|restart"),
};
