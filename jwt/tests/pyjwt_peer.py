"""PyJWT on the other side of the token tests.

Reads a JSON list of requests from argv[1] and prints one line per request:
  {"op": "encode", "key": hex, "alg": name, "payload": {...}, "headers": {...}}
      -> the compact token PyJWT makes
  {"op": "decode", "key": hex, "alg": name, "token": text}
      -> the verified payload as JSON with sorted keys, or "error: ..." when
         PyJWT refuses the token
"""
import json
import sys

import jwt


def main():
    for request in json.loads(sys.argv[1]):
        key = bytes.fromhex(request["key"]) if request.get("key") is not None else None
        if request["op"] == "encode":
            print(jwt.encode(request["payload"], key, algorithm=request["alg"],
                             headers=request.get("headers")))
        else:
            try:
                # Our iat is a decimal string (the JSON form of uint64), which
                # PyJWT's own iat check cannot compare; exp it reads as int.
                payload = jwt.decode(request["token"], key, algorithms=[request["alg"]],
                                     options={"verify_iat": False, "require": ["exp"]})
                print(json.dumps(payload, sort_keys=True, separators=(",", ":")))
            except jwt.PyJWTError as e:
                print("error: " + type(e).__name__)


if __name__ == "__main__":
    main()
