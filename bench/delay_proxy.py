#!/usr/bin/env python3
"""A TCP relay that adds a network's round trip to loopback: every byte is forwarded half the
round trip after it arrived, in each direction, at full bandwidth.

    delay_proxy.py LISTEN_PORT UPSTREAM_PORT ROUND_TRIP_MS

Loopback has no latency, so it hides what one request per file costs over a real network.
"""
import asyncio
import sys
import time


async def pump(reader, writer, delay):
    """Forwards what `reader` receives to `writer`, each chunk `delay` seconds after arrival."""
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                break
            writer.write(data)
            await writer.drain()
        try:
            writer.write_eof()
        except OSError:
            pass

    delivery = asyncio.create_task(deliver())
    try:
        while True:
            data = await reader.read(1 << 16)
            queue.put_nowait((time.monotonic() + delay, data))
            if not data:
                break
    except OSError:
        queue.put_nowait((0, b""))
    try:
        await delivery
    except OSError:
        pass


async def relay(client_reader, client_writer, upstream_port, delay):
    try:
        upstream_reader, upstream_writer = await asyncio.open_connection("127.0.0.1", upstream_port)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(pump(client_reader, upstream_writer, delay),
                         pump(upstream_reader, client_writer, delay))
    client_writer.close()
    upstream_writer.close()


async def main():
    listen_port, upstream_port, round_trip_ms = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    delay = round_trip_ms / 2000
    server = await asyncio.start_server(
        lambda r, w: relay(r, w, upstream_port, delay), "127.0.0.1", listen_port)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
